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

// Reads count (1 to 256) bytes from address: the number received (1 to count),
// 0 when refused or no data byte came, -1 on a link failure. A count of 0
// returns 0 and sends nothing. commandRefused (when given) tells whether the
// chip refused the command itself, as it does under read-out protection.
int32_t Stm32ReadMemory(Stm32Link& link, uint32_t address, uint8_t* buffer, size_t count,
                        bool* commandRefused = nullptr);

// Writes count bytes (4 to 256, a multiple of 4) at a word-aligned address.
// commandRefused as for Stm32ReadMemory.
Stm32Result Stm32WriteMemory(Stm32Link& link, uint32_t address, const uint8_t* bytes, size_t count,
                             bool* commandRefused = nullptr);

// Erases the pages (sectors) numbered, at most kStm32MaxErasePages, with Erase
// or Extended Erase as extended says; waits up to ackTimeout for the answer.
Stm32Result Stm32ErasePages(Stm32Link& link, bool extended, const std::vector<uint16_t>& pages,
                            std::chrono::milliseconds ackTimeout);
// Erases the whole flash.
Stm32Result Stm32MassErase(Stm32Link& link, bool extended);

// Starts the code at address; the bootloader is gone once this is accepted.
Stm32Result Stm32Go(Stm32Link& link, uint32_t address);

// Readout Unprotect (mass-erases the flash) or Write Unprotect: both end with
// the chip resetting into its bootloader, which is synchronised again here.
Stm32Result Stm32Unprotect(Stm32Link& link, uint8_t code);

}  // namespace corvane
