// The content of one Intel HEX file: its bytes at their addresses, and the
// 16-byte pieces a programming run takes them in.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// The bytes of one HEX file at their byte addresses, as the reader leaves them:
// runs of consecutive bytes, sorted by address, none touching or overlapping.
// The segments are views into `bytes`, which the image owns, so an image is
// moved, never copied.
struct ByteSegment {
  uint32_t address = 0;
  std::span<const uint8_t> data;
};

struct ByteImage {
  ByteImage() = default;
  ByteImage(ByteImage&&) = default;
  ByteImage& operator=(ByteImage&&) = default;
  ByteImage(const ByteImage&) = delete;
  ByteImage& operator=(const ByteImage&) = delete;

  std::vector<ByteSegment> segments;
  uint32_t startAddress = 0xFFFFFFFF;  // last type-05 record, or 0xFFFFFFFF
  bool hasStartAddress = false;        // whether the file has a type-05 record
  uint32_t lineNumber = 0;             // line being read when reading stopped (first is 1)
  std::string failure;                 // why a read failed: the path and the reason
  std::vector<uint8_t> bytes;          // what the segments view

  // How many bytes the file gives, and the first and last of their addresses
  // (0 and 0 when it gives none).
  uint64_t ByteCount() const;
  uint32_t FirstAddress() const { return segments.empty() ? 0 : segments.front().address; }
  uint32_t LastAddress() const;
};

// 16 bytes of the file from a byte address that is a multiple of 16, at that
// address divided by a run's divisor: 2 gives PIC24F program-memory addresses
// (a piece then covers 8 of them).
struct ImagePiece {
  uint32_t address = 0;
  // The file's bytes in address order; a byte the file does not give is 0xFF,
  // as erased flash reads.
  std::array<uint8_t, 16> data{};
  uint16_t given = 0xFFFF;  // bit i: data[i] is the file's
};

struct FirmwareImage {
  std::vector<ImagePiece> pieces;      // sorted by address, one per 16 bytes that hold file data
  uint32_t startAddress = 0xFFFFFFFF;  // as in ByteImage
};

// Cuts the file into the pieces of a run, whatever the lengths of its records.
FirmwareImage CutPieces(const ByteImage& image, uint8_t addressDivisor);

// How many of a piece's bytes are the file's.
int GivenBytes(const ImagePiece& piece);

}  // namespace corvane
