#include "image/hex_writer.h"

#include <algorithm>
#include <cstdio>

namespace corvane {
namespace {

constexpr size_t kRecordBytes = 16;

void PutRecord(std::string& text, uint8_t type, uint16_t offset, const uint8_t* data,
               size_t count) {
  char field[16];
  uint8_t sum = static_cast<uint8_t>(count + (offset >> 8) + (offset & 0xFF) + type);
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(count),
                static_cast<unsigned>(offset), static_cast<unsigned>(type));
  text += field;
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(data[i]));
    text += field;
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  std::snprintf(field, sizeof field, "%02X\n", static_cast<unsigned>((0x100 - sum) & 0xFF));
  text += field;
}

void PutUpper(std::string& text, uint32_t upper) {
  const uint8_t high[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
  PutRecord(text, 0x04, 0, high, 2);
}

}  // namespace

std::string HexFileText(const std::vector<HexSegment>& segments,
                        std::optional<uint32_t> startAddress, std::optional<uint32_t> base) {
  std::string text;
  uint32_t upper = 0;  // the upper half every file starts with
  if (base && *base >> 16 != 0) {
    upper = *base >> 16;
    PutUpper(text, upper);
  }
  for (const HexSegment& segment : segments) {
    for (size_t i = 0; i < segment.data.size();) {
      const uint32_t address = segment.address + static_cast<uint32_t>(i);
      const size_t count = std::min(segment.data.size() - i, kRecordBytes - address % kRecordBytes);
      if (address >> 16 != upper) {
        upper = address >> 16;
        PutUpper(text, upper);
      }
      PutRecord(text, 0x00, static_cast<uint16_t>(address), segment.data.data() + i, count);
      i += count;
    }
  }
  if (startAddress) {
    const uint8_t start[4] = {
        static_cast<uint8_t>(*startAddress >> 24), static_cast<uint8_t>(*startAddress >> 16),
        static_cast<uint8_t>(*startAddress >> 8), static_cast<uint8_t>(*startAddress)};
    PutRecord(text, 0x05, 0, start, 4);
  }
  PutRecord(text, 0x01, 0, nullptr, 0);
  return text;
}

}  // namespace corvane
