// Builds Intel HEX lines with correct checksums for tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvane::testing {

// ":LLAAAATT<data>CC" without a line end.
inline std::string HexRecord(int type, uint16_t offset, const std::vector<uint8_t>& data) {
  char field[16];
  unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) +
                 static_cast<unsigned>(type);
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                static_cast<unsigned>(offset), static_cast<unsigned>(type));
  std::string line = field;
  for (uint8_t b : data) {
    std::snprintf(field, sizeof field, "%02X", b);
    line += field;
    sum += b;
  }
  std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + field;
}

// A data record of `count` bytes 0, 1, 2, ... at `offset`.
inline std::string HexData(uint16_t offset, int count = 16) {
  std::vector<uint8_t> data;
  for (int i = 0; i < count; ++i)
    data.push_back(static_cast<uint8_t>(i));
  return HexRecord(0, offset, data);
}

inline std::string HexUpper(uint16_t upper) {
  return HexRecord(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

inline std::string HexStart(uint32_t start) {
  return HexRecord(5, 0,
                   {static_cast<uint8_t>(start >> 24), static_cast<uint8_t>(start >> 16),
                    static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start)});
}

inline const std::string kHexEnd = ":00000001FF";

// The lines of a file, each ended with "\n".
inline std::string HexLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// Lines for `count` data bytes from the byte address `address` on: an extended
// linear address record, then data records of 16 bytes (0, 1, 2, ... each), the
// last one shorter when count is not a multiple of 16. Each line ends with "\n".
// PIC24F words keep every fourth byte (the phantom byte) 0, as compilers write it.
inline std::string HexBytesAt(uint32_t address, uint32_t count, bool pic24Words = false) {
  std::string text = HexUpper(static_cast<uint16_t>(address >> 16)) + "\n";
  for (uint32_t at = address; at < address + count; at += 16) {
    const uint32_t n = address + count - at < 16 ? address + count - at : 16;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < n; ++i)
      data.push_back(pic24Words && (at + i) % 4 == 3 ? 0 : static_cast<uint8_t>(i));
    text += HexRecord(0, static_cast<uint16_t>(at), data) + "\n";
  }
  return text;
}

}  // namespace corvane::testing
