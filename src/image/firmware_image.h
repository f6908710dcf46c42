// The content of one Intel HEX file as read for programming.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct ImagePiece {
  uint32_t address = 0;            // the record's byte address / the read's divisor
  std::array<uint8_t, 16> data{};  // the record's data bytes in file order
};

struct FirmwareImage {
  std::vector<ImagePiece> pieces;      // sorted by address once a read succeeds
  uint32_t startAddress = 0xFFFFFFFF;  // last type-05 record, or 0xFFFFFFFF
  uint32_t lineNumber = 0;             // line being read when reading stopped (first is 1)
  std::string failure;                 // why a read failed: the path and the reason
};

// A file read in bytes, with records of any length (the STM32 programming read):
// runs of consecutive bytes, sorted by address, none touching or overlapping.
struct ByteSegment {
  uint32_t address = 0;
  std::vector<uint8_t> data;
};

struct ByteImage {
  std::vector<ByteSegment> segments;
  uint32_t startAddress = 0xFFFFFFFF;  // last type-05 record, or 0xFFFFFFFF
  uint32_t lineNumber = 0;             // as in FirmwareImage
};

}  // namespace corvane
