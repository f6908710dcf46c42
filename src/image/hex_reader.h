// Reads an Intel HEX file (record types 00, 01, 04 and 05) into a ByteImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "image/firmware_image.h"

namespace corvane {

// Results of a read, under their documented names and values, and a stop.
enum class ReadResult : int {
  READ_STOPPED = -2,    // the stop check asked to stop while the file was read
  READ_FAILED = -1,     // cannot open, or the file ends (or cannot be read) before an end record
  READ_BAD_FORMAT = 0,  // image.lineNumber names the offending line
  READ_OK = 1,          // end record reached, segments sorted by address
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
  // Back to the first byte, for a second look at a file found faulty; false
  // when the source cannot go back.
  virtual bool Rewind() { return false; }
};

// Asked between reads of the file; true ends the read with READ_STOPPED.
using HexStopCheck = std::function<bool()>;

// No firmware file is larger; a larger one, or one that never ends (a /proc
// file), is refused when this much has been read.
inline constexpr uint64_t kMaxHexFileBytes = uint64_t{64} << 20;

// Bytes taken from the source per read; a record never needs more than 521.
inline constexpr size_t kHexReadBufferSize = 256 * 1024;

// Reads the file at `path` (UTF-8) in bytes at their byte addresses, records of
// any length. On READ_FAILED image.failure says why, after the path ("<path>:
// <reason>"). Two records that give one address different data are a format
// error at the later one, and image.failure names both lines; the same data
// twice are taken once.
ReadResult ReadHexFileBytes(const std::string& path, ByteImage& image,
                            const HexStopCheck& stop = {});
// The same reader over any byte source, reading it `readBufferSize` bytes at a time.
ReadResult ReadHexSourceBytes(HexByteSource& source, ByteImage& image,
                              const HexStopCheck& stop = {},
                              size_t readBufferSize = kHexReadBufferSize);

// Takes `count` bytes (1 or 2) of two hex digits each from the front of `line`,
// adds each to `checksum` and returns them combined most significant first; -1
// when fewer than 2 * count characters remain or one is not a hex digit.
int ParseHexBytes(int count, std::string_view& line, uint8_t& checksum);

}  // namespace corvane
