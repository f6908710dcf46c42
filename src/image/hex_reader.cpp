#include "image/hex_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "image/byte_image_builder.h"
#include "image/hex_file.h"

namespace corvane {
namespace {

// The longest record: colon, count, offset, type, 255 data bytes and the checksum.
// Nothing behind these characters is ever looked at, so nothing more is kept.
constexpr size_t kMaxRecordChars = 1 + 2 * (1 + 2 + 1 + 255 + 1);

constexpr std::array<int8_t, 256> kHexDigit = [] {
  std::array<int8_t, 256> table{};
  for (auto& v : table)
    v = -1;
  for (int c = '0'; c <= '9'; ++c)
    table[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c)
    table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c)
    table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  return table;
}();

// Splits the byte source into lines without a length limit, holding at most
// kMaxRecordChars of a line that does not fit in one buffer. A carriage return
// right before the line feed is dropped here, whatever the platform. Before
// each read of the source it asks the stop check, and it reads no more than
// kMaxHexFileBytes.
class LineReader {
 public:
  enum Status { kLine, kEnd, kFailed, kTooBig, kStopped };

  // Big reads keep system calls rare; the buffer is the reader's only large memory.
  LineReader(HexByteSource& source, const HexStopCheck& stop, size_t bufferSize)
      : source_(source),
        stop_(stop),
        bufferSize_(std::max<size_t>(bufferSize, 1)),
        buffer_(std::make_unique_for_overwrite<char[]>(bufferSize_)) {}

  // The next line without its line feed; `endedWithLf` tells whether one followed.
  // kEnd when the source ends before the first character of a line.
  Status Next(std::string_view& line, bool& endedWithLf) {
    if (pos_ == end_) {
      const Status s = Refill();
      if (s != kLine) return s;
    }
    if (*pos_ != ':') {
      // Not a record, whatever follows: the line need not be read to its end
      // (which a binary file may never reach).
      line = std::string_view(pos_, 1);
      endedWithLf = false;
      return kLine;
    }
    if (const char* lf = FindLf()) {  // the usual case: the whole line is in the buffer
      line = DropCr(std::string_view(pos_, static_cast<size_t>(lf - pos_)));
      pos_ = lf + 1;
      endedWithLf = true;
      return kLine;
    }
    return NextAcrossReads(line, endedWithLf);
  }

 private:
  Status NextAcrossReads(std::string_view& line, bool& endedWithLf) {
    held_ = 0;
    lineLength_ = 0;
    Hold(pos_, end_);
    for (;;) {
      const Status s = Refill();
      if (s == kEnd) {
        line = std::string_view(record_.data(), held_);
        endedWithLf = false;
        return kLine;
      }
      if (s != kLine) return s;
      if (const char* lf = FindLf()) {
        Hold(pos_, lf);
        pos_ = lf + 1;
        line = std::string_view(record_.data(), held_);
        if (lineLength_ == held_) line = DropCr(line);
        endedWithLf = true;
        return kLine;
      }
      Hold(pos_, end_);
    }
  }

  const char* FindLf() const {
    return static_cast<const char*>(std::memchr(pos_, '\n', static_cast<size_t>(end_ - pos_)));
  }

  // Keeps what a record can use of [from, to); the rest of a long line is skipped.
  void Hold(const char* from, const char* to) {
    const size_t n = static_cast<size_t>(to - from);
    const size_t keep = std::min(n, kMaxRecordChars - held_);
    std::memcpy(record_.data() + held_, from, keep);
    held_ += keep;
    lineLength_ += n;
    pos_ = to;
  }

  Status Refill() {
    if (stop_ && stop_()) return kStopped;
    const ptrdiff_t n = source_.Read(buffer_.get(), bufferSize_);
    if (n < 0) return kFailed;
    consumed_ += static_cast<uint64_t>(n);
    if (consumed_ > kMaxHexFileBytes) return kTooBig;
    pos_ = buffer_.get();
    end_ = pos_ + n;
    return n == 0 ? kEnd : kLine;
  }

  static std::string_view DropCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  HexByteSource& source_;
  const HexStopCheck& stop_;
  size_t bufferSize_;
  std::unique_ptr<char[]> buffer_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  uint64_t consumed_ = 0;
  std::array<char, kMaxRecordChars> record_{};
  size_t held_ = 0;
  size_t lineLength_ = 0;
};

struct HexRecord {
  int count = 0;
  int offset = 0;
  int type = 0;
  std::array<uint8_t, 255> data{};
};

// Two hex digits as a byte, or a negative number.
inline int HexByte(const char* digits) {
  const int high = kHexDigit[static_cast<unsigned char>(digits[0])];
  const int low = kHexDigit[static_cast<unsigned char>(digits[1])];
  return (high | low) < 0 ? -1 : high << 4 | low;
}

// One line into a record: the colon, the fields, the checksum. Characters after
// the checksum byte are ignored.
bool ParseRecord(std::string_view line, HexRecord& record) {
  if (line.empty() || line.front() != ':') return false;
  line.remove_prefix(1);
  uint8_t sum = 0;
  record.count = ParseHexBytes(1, line, sum);
  if (record.count < 0) return false;
  // Offset, type, data and checksum: with the length known, the data bytes are
  // decoded in one loop without a check per byte.
  if (line.size() < 2 * (4 + static_cast<size_t>(record.count))) return false;
  record.offset = ParseHexBytes(2, line, sum);
  record.type = ParseHexBytes(1, line, sum);
  if (record.offset < 0 || record.type < 0) return false;
  const char* digits = line.data();
  int bad = 0;
  for (int i = 0; i < record.count; ++i, digits += 2) {
    const int byte = HexByte(digits);
    bad |= byte;
    sum = static_cast<uint8_t>(sum + byte);
    record.data[static_cast<size_t>(i)] = static_cast<uint8_t>(byte);
  }
  const int checksum = HexByte(digits);
  bad |= checksum;
  sum = static_cast<uint8_t>(sum + checksum);
  return bad >= 0 && sum == 0;
}

// What a data record's handler tells the record loop.
enum class Next { kGoOn, kBadFormat, kDone };

// What one pass over the file leaves besides the data.
struct PassState {
  uint32_t lineNumber = 0;
  uint32_t startAddress = 0xFFFFFFFF;
  bool hasStartAddress = false;
  std::string failure;
};

// The record loop: onData(byteAddress, record) takes each data record; kDone
// ends the pass early with READ_OK.
template <typename OnData>
ReadResult ReadRecordLines(HexByteSource& source, const HexStopCheck& stop, size_t readBufferSize,
                           PassState& state, OnData onData) {
  uint32_t upperAddress = 0;
  LineReader lines(source, stop, readBufferSize);
  HexRecord record;
  for (;;) {
    ++state.lineNumber;
    std::string_view line;
    bool endedWithLf = false;
    switch (lines.Next(line, endedWithLf)) {
      case LineReader::kLine:
        break;
      case LineReader::kEnd:
        state.failure = "файл кончается без записи конца файла";
        return READ_FAILED;
      case LineReader::kFailed:
        state.failure = "файл не читается";
        return READ_FAILED;
      case LineReader::kTooBig:
        state.failure = "файл больше 64 МиБ, а файлы прошивки меньше";
        return READ_FAILED;
      case LineReader::kStopped:
        return READ_STOPPED;
    }
    if (!ParseRecord(line, record)) return READ_BAD_FORMAT;
    switch (record.type) {
      case 0x00:
        switch (onData(upperAddress << 16 | static_cast<uint32_t>(record.offset), record)) {
          case Next::kGoOn:
            break;
          case Next::kBadFormat:
            return READ_BAD_FORMAT;
          case Next::kDone:
            return READ_OK;
        }
        break;
      case 0x01:
        return READ_OK;
      case 0x04:
        if (record.count != 2) return READ_BAD_FORMAT;
        upperAddress = static_cast<uint32_t>(record.data[0]) << 8 | record.data[1];
        break;
      case 0x05:
        if (record.count != 4) return READ_BAD_FORMAT;
        state.startAddress = static_cast<uint32_t>(record.data[0]) << 24 |
                             static_cast<uint32_t>(record.data[1]) << 16 |
                             static_cast<uint32_t>(record.data[2]) << 8 | record.data[3];
        state.hasStartAddress = true;
        break;
      default:  // 02 and 03 (segment addressing) and everything above 05
        return READ_BAD_FORMAT;
    }
    // A data or address record must be followed by more lines up to the end record.
    if (!endedWithLf) return READ_BAD_FORMAT;
  }
}

// The lines of the first two records, in file order, that give `address`
// different data; {0, 0} when the source cannot be read again.
std::pair<uint32_t, uint32_t> ConflictLines(HexByteSource& source, const HexStopCheck& stop,
                                            size_t readBufferSize, uint32_t address) {
  if (!source.Rewind()) return {0, 0};
  PassState pass;
  uint32_t first = 0, second = 0;
  uint8_t value = 0;
  ReadRecordLines(source, stop, readBufferSize, pass, [&](uint32_t at, const HexRecord& r) {
    if (address < at || uint64_t{address} >= uint64_t{at} + static_cast<uint32_t>(r.count))
      return Next::kGoOn;
    const uint8_t here = r.data[address - at];
    if (first == 0) {
      first = pass.lineNumber;
      value = here;
      return Next::kGoOn;
    }
    if (here == value) return Next::kGoOn;
    second = pass.lineNumber;
    return Next::kDone;
  });
  return {first, second};
}

std::string ConflictText(std::pair<uint32_t, uint32_t> lines, uint32_t address) {
  char text[160];
  if (lines.second == 0) {
    std::snprintf(text, sizeof text, "Записи файла задают разные данные для адреса 0x%.8x",
                  address);
  } else {
    std::snprintf(text, sizeof text, "Строки %u и %u задают разные данные для адреса 0x%.8x",
                  lines.first, lines.second, address);
  }
  return text;
}

void Clear(ByteImage& image) {
  image.lineNumber = 0;
  image.startAddress = 0xFFFFFFFF;
  image.hasStartAddress = false;
  image.segments.clear();
  image.bytes.clear();
  image.failure.clear();
}

ReadResult ReadInto(HexByteSource& source, ByteImage& image, const HexStopCheck& stop,
                    size_t readBufferSize) {
  // Two hex digits per data byte: no file holds more bytes than half its size.
  ByteImageBuilder builder(std::min(source.SizeHint(), kMaxHexFileBytes) / 2);
  PassState pass;
  const ReadResult result = ReadRecordLines(
      source, stop, readBufferSize, pass, [&](uint32_t address, const HexRecord& r) {
        return builder.Add(address, r.data.data(), static_cast<size_t>(r.count)) ? Next::kGoOn
                                                                                 : Next::kBadFormat;
      });
  image.lineNumber = pass.lineNumber;
  image.failure = pass.failure;
  if (result != READ_OK) return result;
  image.startAddress = pass.startAddress;
  image.hasStartAddress = pass.hasStartAddress;
  const std::optional<uint32_t> conflict = builder.Finish(image);
  if (!conflict) return READ_OK;
  const auto lines = ConflictLines(source, stop, readBufferSize, *conflict);
  if (lines.second != 0) image.lineNumber = lines.second;
  image.failure = ConflictText(lines, *conflict);
  return READ_BAD_FORMAT;
}

}  // namespace

int ParseHexBytes(int count, std::string_view& line, uint8_t& checksum) {
  if (count < 1 || count > 2 || line.size() < static_cast<size_t>(2 * count)) return -1;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const int byte = HexByte(line.data());
    if (byte < 0) return -1;
    checksum = static_cast<uint8_t>(checksum + byte);
    value = value << 8 | byte;
    line.remove_prefix(2);
  }
  return value;
}

ReadResult ReadHexSourceBytes(HexByteSource& source, ByteImage& image, const HexStopCheck& stop,
                              size_t readBufferSize) {
  Clear(image);
  try {
    return ReadInto(source, image, stop, readBufferSize);
  } catch (const std::bad_alloc&) {
    // A file too big for memory cannot be read further; the caller says so.
    image.failure = "файл слишком велик";
    return READ_FAILED;
  } catch (const std::length_error&) {
    image.failure = "файл слишком велик";
    return READ_FAILED;
  }
}

ReadResult ReadHexFileBytes(const std::string& path, ByteImage& image, const HexStopCheck& stop) {
  std::string reason;
  const std::unique_ptr<HexByteSource> file = OpenHexFile(path, reason);
  if (!file) {
    Clear(image);
    image.failure = path + ": " + reason;
    return READ_FAILED;
  }
  const ReadResult result = ReadHexSourceBytes(*file, image, stop);
  if (result == READ_FAILED) image.failure = path + ": " + image.failure;
  return result;
}

}  // namespace corvane
