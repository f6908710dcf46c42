// The PIC24F firmware the command's tests write and verify: a file as a
// compiler leaves it for a PIC24FJ64GA002 whose bootloader ends below 0x1400.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::testing {

// One Intel HEX record.
inline std::string Record(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes)
    sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(0x100 - sum));
  std::string line = ":";
  char hex[3];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line + "\n";
}

// The frames a write of WriteFirmware's file sends before the last of its
// three rows: the identifier read, the erase, and a write and a read-back per
// row. A board silent after them is stopped in the middle of the write.
inline constexpr size_t kFramesBeforeLastRow = 6;

// Two rows of code from 0x1400 and the top row, which holds the
// configuration words (HEX byte addresses are twice the program-memory addresses).
inline std::string WriteFirmware(const std::filesystem::path& dir) {
  std::string text;
  auto pieceAt = [&text](uint32_t byteAddress, uint8_t seed) {
    std::vector<uint8_t> data(16);
    for (size_t i = 0; i < 16; ++i)
      data[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(seed + i);
    text += Record(0x04, 0, {0x00, static_cast<uint8_t>(byteAddress >> 16)});
    text += Record(0x00, static_cast<uint16_t>(byteAddress), data);
  };
  for (uint32_t i = 0; i < 32; ++i)
    pieceAt(0x2800 + 16 * i, static_cast<uint8_t>(i * 3));
  for (uint32_t i = 0; i < 16; ++i)
    pieceAt(0x15700 + 16 * i, static_cast<uint8_t>(0x70 + i));
  text += Record(0x01, 0, {});
  const std::filesystem::path path = dir / "firmware.hex";
  std::ofstream(path) << text;
  return path.string();
}

}  // namespace corvane::testing
