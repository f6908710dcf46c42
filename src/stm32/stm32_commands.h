// The bootloader commands: synchronisation, Get, Get Version, Get ID, Read
// Memory, Write Memory, Erase / Extended Erase, Go and the unprotect commands,
// each on the link of one run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stm32/stm32_family_table.h"
#include "stm32/stm32_link.h"
#include "stm32/stm32_protocol.h"

namespace corvane {

// What every operation here returns.
enum class Stm32Result : int {
  Accepted = 1,     // the bootloader answered as expected
  Refused = 0,      // NACK, an unexpected byte or count, or silence
  LinkFailed = -1,  // a write or read call on the port failed
};

// Synchronisation bytes sent before a silent chip counts as refusing.
inline constexpr int kStm32SyncAttempts = 3;
// A chip answers the sync byte at once; silence that lasts this long means it
// is already listening (an earlier session left it in its bootloader) and took
// the byte as the first of a command. A second sync byte, which is not that
// command's complement, is then refused with NACK.
inline constexpr std::chrono::milliseconds kStm32SyncAnswerWait{200};
// Times an exchange that only asks (Get, Get Version, Get ID, Read Memory) is
// made when its answer came with bytes more than it has.
inline constexpr int kStm32ExchangeAttempts = 3;

// How long a chip may take before acknowledging slow work, as the application
// note's timings and common practice allow (flash pages of 1 or 2 KiB erase in
// tens of milliseconds, a 128 KiB sector of the sectored parts in up to two
// seconds, a whole chip in tens of seconds). A late ACK is not a failure.
inline constexpr std::chrono::milliseconds kStm32WriteAckTimeout{2000};
inline constexpr std::chrono::milliseconds kStm32EraseBaseTimeout{5000};
inline constexpr std::chrono::milliseconds kStm32PageEraseTime{100};
inline constexpr std::chrono::milliseconds kStm32SectorEraseTime{4000};
inline constexpr std::chrono::milliseconds kStm32MassEraseTimeout{40000};
// After a Readout/Write Unprotect the chip resets; it listens again after this.
inline constexpr std::chrono::milliseconds kStm32ResetPause{500};

// Largest Write Memory transfer; its address and length are multiples of 4.
inline constexpr size_t kStm32MaxWriteCount = 256;
// Pages (sectors) one erase request names at most.
inline constexpr size_t kStm32MaxErasePages = 255;

struct Stm32BootInfo {
  uint8_t version = 0;  // major in the high nibble, minor in the low one
  uint8_t optionByte1 = 0;
  uint8_t optionByte2 = 0;
  uint16_t productId = 0;  // 0 when the bootloader has no Get ID
  Stm32CommandSet supportedCommands;
};

// Reads one byte: Accepted for ACK, Refused for any other byte or silence.
Stm32Result Stm32ReadAck(Stm32Link& link);
// Sends the command frame of code, then reads the answer.
Stm32Result Stm32SendCommand(Stm32Link& link, uint8_t code);
// Sends the address frame, then reads the answer.
Stm32Result Stm32SendAddress(Stm32Link& link, uint32_t address);

// Opens the conversation on a freshly opened port and learns what the bootloader
// supports. On Accepted, info is filled as far as the bootloader allows and
// family is the table row of its product ID, or nullptr when the ID is unknown
// or the bootloader has no Get ID.
Stm32Result Stm32Identify(Stm32Link& link, Stm32BootInfo& info, const Stm32Family*& family);

// What a command noticed besides its result.
struct Stm32Notes {
  // The chip refused the command byte itself, as it does under read-out protection.
  bool commandRefused = false;
  // Bytes were waiting when the command began: the answer of the exchange
  // before it had more bytes than it should, so that exchange was out of step.
  bool strayBefore = false;
};

// Every command begins by dropping what is waiting (an earlier answer's extra
// bytes answer nothing asked now) and takes exactly the bytes its answer has.
// An answer followed by a byte more is a failed exchange: the chip and we were
// out of step, and what it brought cannot be trusted. Commands that only ask
// are then made again, up to kStm32ExchangeAttempts; the others fail.

// Reads count (1 to 256) bytes from address: the number received (1 to count),
// 0 when refused or no data byte came, -1 on a link failure. A count of 0
// returns 0 and sends nothing. notes (when given) tells what else was seen.
int32_t Stm32ReadMemory(Stm32Link& link, uint32_t address, uint8_t* buffer, size_t count,
                        Stm32Notes* notes = nullptr);

// Writes count bytes (4 to 256, a multiple of 4) at a word-aligned address.
// notes as for Stm32ReadMemory.
Stm32Result Stm32WriteMemory(Stm32Link& link, uint32_t address, const uint8_t* bytes, size_t count,
                             Stm32Notes* notes = nullptr);

// Erases the pages (sectors) numbered, at most kStm32MaxErasePages, with Erase
// or Extended Erase as extended says; waits up to ackTimeout for the answer,
// calling tick meanwhile.
Stm32Result Stm32ErasePages(Stm32Link& link, bool extended, const std::vector<uint16_t>& pages,
                            std::chrono::milliseconds ackTimeout, const Stm32WaitTick& tick = {});
// Erases the whole flash, waiting up to kStm32MassEraseTimeout.
Stm32Result Stm32MassErase(Stm32Link& link, bool extended, const Stm32WaitTick& tick = {});

// Starts the code whose vector table is at address: the chip loads its stack
// pointer from there and jumps to the address in the next word. The bootloader
// is gone once this is accepted (and the code may talk on the line at once).
Stm32Result Stm32Go(Stm32Link& link, uint32_t address);

// Readout Unprotect (mass-erases the flash) or Write Unprotect: both end with
// the chip resetting into its bootloader, which is synchronised again here.
// Either answer may take as long as a mass erase.
Stm32Result Stm32Unprotect(Stm32Link& link, uint8_t code, const Stm32WaitTick& tick = {});

}  // namespace corvane
