// Writes memory read from a chip as an Intel HEX file: data records of up to 16
// bytes that never cross a 16-byte boundary, an extended linear address record
// wherever the upper half of the address changes, the start address when there
// is one, and the end record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A run of bytes at its byte address.
struct HexSegment {
  uint32_t address = 0;
  std::vector<uint8_t> data;
};

// The whole text of the file; segments in address order, none overlapping.
// With base, the file begins with the extended linear address record of its
// upper half even when no data follows, so that the file says which memory it
// is of (STM32 flash at 0x08000000) whatever it holds.
std::string HexFileText(const std::vector<HexSegment>& segments,
                        std::optional<uint32_t> startAddress,
                        std::optional<uint32_t> base = std::nullopt);

}  // namespace corvane
