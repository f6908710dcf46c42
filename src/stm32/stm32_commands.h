// The bootloader commands the identification run uses: synchronisation, Get,
// Get Version, Get ID and Read Memory, on the link of stm32_link.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stm32/stm32_family_table.h"
#include "stm32/stm32_protocol.h"

namespace corvane {

// What every operation here returns.
inline constexpr int STM32_ACCEPTED = 1;      // the bootloader answered as expected
inline constexpr int STM32_REFUSED = 0;       // NACK, an unexpected byte or count, or silence
inline constexpr int STM32_LINK_FAILED = -1;  // a write or read call on the port failed

// Synchronisation bytes sent before a silent chip counts as refusing.
inline constexpr int kStm32SyncAttempts = 3;

struct Stm32BootInfo {
  uint8_t version = 0;  // major in the high nibble, minor in the low one
  uint8_t optionByte1 = 0;
  uint8_t optionByte2 = 0;
  uint16_t productId = 0;  // 0 when the bootloader has no Get ID
  Stm32CommandSet supportedCommands;
};

// Reads one byte: 1 for ACK, 0 for any other byte or silence, -1 for a failed read.
int Stm32ReadAck();
// Sends the command frame of code, then reads the answer.
int Stm32SendCommand(uint8_t code);
// Sends the address frame, then reads the answer.
int Stm32SendAddress(uint32_t address);

// Opens the conversation on a freshly opened port and learns what the bootloader
// supports. On STM32_ACCEPTED, info is filled as far as the bootloader allows
// and family is the table row of its product ID, or nullptr when the ID is
// unknown or the bootloader has no Get ID.
int Stm32Identify(Stm32BootInfo& info, const Stm32Family*& family);

// Reads count (1 to 256) bytes from address: the number received (1 to count),
// 0 when refused or no data byte came, -1 on a link failure. A count of 0
// returns 0 and sends nothing.
int32_t Stm32ReadMemory(uint32_t address, uint8_t* buffer, size_t count);

}  // namespace corvane
