// Reads an Intel HEX file (record types 00, 01, 04 and 05) into a FirmwareImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/firmware_image.h"

namespace corvane {

// Results of ReadHexFile, under their documented names and values.
enum class ReadResult : int {
  READ_FAILED = -1,     // cannot open, or the file ends (or cannot be read) before an end record
  READ_BAD_FORMAT = 0,  // image.lineNumber names the offending line
  READ_OK = 1,          // end record reached, pieces sorted by address
};
using enum ReadResult;

// Where the parser takes the file's bytes from: the file itself, or memory.
class HexByteSource {
 public:
  virtual ~HexByteSource() = default;
  // Fills up to `size` bytes; returns how many (>0), 0 at the end, or -1 when the
  // source cannot be read further.
  virtual ptrdiff_t Read(char* into, size_t size) = 0;
  // The number of bytes the source holds when known in advance, else 0.
  virtual uint64_t SizeHint() const { return 0; }
};

// Reads the file at `path` (UTF-8); on READ_FAILED, image.failure says why, after
// the path ("<path>: <reason>"). With requireFullPieces every data record must
// carry exactly 16 bytes. Addresses are byte addresses / addressDivisor (1, 2 or 4).
// Without requireFullPieces a shorter record leaves the rest of its piece zero, and
// a longer one keeps only its first 16 bytes (the others still count in its
// checksum): a piece never holds more than 16.
ReadResult ReadHexFile(const std::string& path, FirmwareImage& image, bool requireFullPieces,
                       uint8_t addressDivisor);

// Bytes taken from the source per read; a record never needs more than 521.
inline constexpr size_t kHexReadBufferSize = 256 * 1024;

// Reads the file in bytes at their byte addresses, records of any length (up to
// 255 bytes); where records overlap, the later one in the file wins. Same
// results as ReadHexFile.
ReadResult ReadHexFileBytes(const std::string& path, ByteImage& image);
ReadResult ReadHexSourceBytes(HexByteSource& source, ByteImage& image,
                              size_t readBufferSize = kHexReadBufferSize);

// The same reader over any byte source, reading it `readBufferSize` bytes at a time.
ReadResult ReadHexSource(HexByteSource& source, FirmwareImage& image, bool requireFullPieces,
                         uint8_t addressDivisor, size_t readBufferSize = kHexReadBufferSize);

// Takes `count` bytes (1 or 2) of two hex digits each from the front of `line`,
// adds each to `checksum` and returns them combined most significant first; -1
// when fewer than 2 * count characters remain or one is not a hex digit.
int ParseHexBytes(int count, std::string_view& line, uint8_t& checksum);

}  // namespace corvane
