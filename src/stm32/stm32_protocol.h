// Bytes and frames of the STM32 ROM bootloader's USART protocol (AN3155),
// shared by the client and the simulated chip. Pure: no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr uint8_t kStm32Sync = 0x7F;
inline constexpr uint8_t kStm32Ack = 0x79;
inline constexpr uint8_t kStm32Nack = 0x1F;

inline constexpr uint8_t kStm32CmdGet = 0x00;
inline constexpr uint8_t kStm32CmdGetVersion = 0x01;  // Get Version & Read Protection Status
inline constexpr uint8_t kStm32CmdGetId = 0x02;
inline constexpr uint8_t kStm32CmdReadMemory = 0x11;
inline constexpr uint8_t kStm32CmdGo = 0x21;
inline constexpr uint8_t kStm32CmdWriteMemory = 0x31;
inline constexpr uint8_t kStm32CmdErase = 0x43;
inline constexpr uint8_t kStm32CmdExtendedErase = 0x44;
inline constexpr uint8_t kStm32CmdWriteProtect = 0x63;
inline constexpr uint8_t kStm32CmdWriteUnprotect = 0x73;
inline constexpr uint8_t kStm32CmdReadoutProtect = 0x82;
inline constexpr uint8_t kStm32CmdReadoutUnprotect = 0x92;

// The command codes a Get reply may list that we keep track of, in the order of
// the members of Stm32CommandSet; other codes in a reply are skipped.
inline constexpr std::array<uint8_t, 12> kStm32KnownCommands = {
    kStm32CmdGet,
    kStm32CmdGetVersion,
    kStm32CmdGetId,
    kStm32CmdReadMemory,
    kStm32CmdGo,
    kStm32CmdWriteMemory,
    kStm32CmdErase,
    kStm32CmdExtendedErase,
    kStm32CmdWriteProtect,
    kStm32CmdWriteUnprotect,
    kStm32CmdReadoutProtect,
    kStm32CmdReadoutUnprotect,
};

// Largest Read Memory transfer: the count travels as one byte, count - 1.
inline constexpr int kStm32MaxReadCount = 256;

// The set of known commands a bootloader listed in its Get reply.
class Stm32CommandSet {
 public:
  constexpr void Add(uint8_t code) {
    for (size_t i = 0; i < kStm32KnownCommands.size(); ++i)
      if (kStm32KnownCommands[i] == code) bits_ |= static_cast<uint16_t>(1u << i);
  }
  constexpr bool Has(uint8_t code) const {
    for (size_t i = 0; i < kStm32KnownCommands.size(); ++i)
      if (kStm32KnownCommands[i] == code) return (bits_ >> i) & 1u;
    return false;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const Stm32CommandSet&) const = default;

 private:
  uint16_t bits_ = 0;
};

// A command code and its complement; Read Memory's byte count travels the same way.
constexpr std::array<uint8_t, 2> Stm32CommandFrame(uint8_t code) {
  return {code, static_cast<uint8_t>(code ^ 0xFF)};
}

// A 32-bit address, most significant byte first, then the XOR of the four.
constexpr std::array<uint8_t, 5> Stm32AddressFrame(uint32_t address) {
  std::array<uint8_t, 5> frame{};
  for (int i = 0; i < 4; ++i) {
    frame[i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    frame[4] ^= frame[i];
  }
  return frame;
}

}  // namespace corvane
