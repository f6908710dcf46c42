#include "image/hex_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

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

// A full data record with its line end takes 44 characters. Reserving for that
// many saves the copies of a growing list on big files; the cap keeps a file of
// a few huge lines from reserving much it will not use.
constexpr uint64_t kCharsPerRecord = 44;
constexpr uint64_t kMaxReservedPieces = uint64_t{1} << 22;

void ReservePieces(const HexByteSource& source, FirmwareImage& image) {
  const uint64_t expected = std::min(source.SizeHint() / kCharsPerRecord, kMaxReservedPieces);
  image.pieces.reserve(static_cast<size_t>(expected));
}

// Splits the byte source into lines without a length limit, holding at most
// kMaxRecordChars of a line that does not fit in one buffer. A carriage return
// right before the line feed is dropped here, whatever the platform.
class LineReader {
 public:
  enum Status { kLine, kEnd, kFailed };

  // Big reads keep system calls rare; the buffer is the reader's only large memory.
  LineReader(HexByteSource& source, size_t bufferSize)
      : source_(source),
        bufferSize_(std::max<size_t>(bufferSize, 1)),
        buffer_(std::make_unique_for_overwrite<char[]>(bufferSize_)) {}

  // The next line without its line feed; `endedWithLf` tells whether one followed.
  // kEnd when the source ends before the first character of a line.
  Status Next(std::string_view& line, bool& endedWithLf) {
    if (pos_ == end_) {
      const Status s = Refill();
      if (s != kLine) return s;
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
      if (s == kFailed) return kFailed;
      if (s == kEnd) {
        line = std::string_view(record_.data(), held_);
        endedWithLf = false;
        return kLine;
      }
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
    const ptrdiff_t n = source_.Read(buffer_.get(), bufferSize_);
    if (n < 0) return kFailed;
    pos_ = buffer_.get();
    end_ = pos_ + n;
    return n == 0 ? kEnd : kLine;
  }

  static std::string_view DropCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  HexByteSource& source_;
  size_t bufferSize_;
  std::unique_ptr<char[]> buffer_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::array<char, kMaxRecordChars> record_{};
  size_t held_ = 0;
  size_t lineLength_ = 0;
};

bool ByAddress(const ImagePiece& a, const ImagePiece& b) {
  return a.address < b.address;
}

struct HexRecord {
  int count = 0;
  int offset = 0;
  int type = 0;
  // A piece holds 16 bytes. A longer record (possible only without
  // requireFullPieces) keeps its first 16 here; the rest count in the checksum
  // and are otherwise dropped.
  std::array<uint8_t, 16> data{};
  // Every data byte, for the read in bytes; nullptr where only data is wanted.
  uint8_t* allData = nullptr;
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
    if (i < 16) record.data[static_cast<size_t>(i)] = static_cast<uint8_t>(byte);
    if (record.allData != nullptr) record.allData[i] = static_cast<uint8_t>(byte);
  }
  const int checksum = HexByte(digits);
  bad |= checksum;
  sum = static_cast<uint8_t>(sum + checksum);
  return bad >= 0 && sum == 0;
}

// The record loop both reads share: onData(byteAddress, record) takes a data
// record (false: bad format), onEnd() the end record.
template <typename OnData, typename OnEnd>
ReadResult ReadRecordLines(HexByteSource& source, uint32_t& lineNumber, uint32_t& startAddress,
                           std::string& failure, size_t readBufferSize, HexRecord& record,
                           OnData onData, OnEnd onEnd) {
  uint32_t upperAddress = 0;
  LineReader lines(source, readBufferSize);
  for (;;) {
    ++lineNumber;
    std::string_view line;
    bool endedWithLf = false;
    const LineReader::Status status = lines.Next(line, endedWithLf);
    if (status == LineReader::kEnd) {
      failure = "файл кончается без записи конца файла";
      return READ_FAILED;
    }
    if (status == LineReader::kFailed) {
      failure = "файл не читается";
      return READ_FAILED;
    }
    if (!ParseRecord(line, record)) return READ_BAD_FORMAT;
    switch (record.type) {
      case 0x00:
        if (!onData(upperAddress << 16 | static_cast<uint32_t>(record.offset), record))
          return READ_BAD_FORMAT;
        break;
      case 0x01:
        onEnd();
        return READ_OK;
      case 0x04:
        if (record.count != 2) return READ_BAD_FORMAT;
        upperAddress = static_cast<uint32_t>(record.data[0]) << 8 | record.data[1];
        break;
      case 0x05:
        if (record.count != 4) return READ_BAD_FORMAT;
        startAddress = static_cast<uint32_t>(record.data[0]) << 24 |
                       static_cast<uint32_t>(record.data[1]) << 16 |
                       static_cast<uint32_t>(record.data[2]) << 8 | record.data[3];
        break;
      default:  // 02 and 03 (segment addressing) and everything above 05
        return READ_BAD_FORMAT;
    }
    // A data or address record must be followed by more lines up to the end record.
    if (!endedWithLf) return READ_BAD_FORMAT;
    record.data = {};
  }
}

ReadResult ReadRecords(HexByteSource& source, FirmwareImage& image, bool requireFullPieces,
                       uint8_t addressDivisor, size_t readBufferSize) {
  ReservePieces(source, image);
  // A divisor of 0 is a caller's mistake; read byte addresses rather than divide by it.
  const uint32_t divisor = addressDivisor == 0 ? 1 : addressDivisor;
  HexRecord record;
  return ReadRecordLines(
      source, image.lineNumber, image.startAddress, image.failure, readBufferSize, record,
      [&](uint32_t address, const HexRecord& r) {
        image.pieces.push_back({address / divisor, r.data});
        return !requireFullPieces || r.count == 16;
      },
      [&] {
        // Most files come in address order already; then the sort is not needed.
        if (!std::is_sorted(image.pieces.begin(), image.pieces.end(), ByAddress))
          std::sort(image.pieces.begin(), image.pieces.end(), ByAddress);
      });
}

// One data record of the read in bytes, in file order.
struct ByteRun {
  uint32_t address;
  uint32_t order;
  std::vector<uint8_t> data;
};

// Sorts the runs by address, the later of overlapping runs winning, and joins
// runs that touch or overlap into segments.
std::vector<ByteSegment> JoinRuns(std::vector<ByteRun>& runs) {
  std::sort(runs.begin(), runs.end(), [](const ByteRun& a, const ByteRun& b) {
    return a.address != b.address ? a.address < b.address : a.order < b.order;
  });
  std::vector<ByteSegment> segments;
  std::vector<uint32_t> writtenBy;  // per byte of the last segment: the run order that set it
  for (const ByteRun& run : runs) {
    if (run.data.empty()) continue;
    const uint64_t runEnd = uint64_t{run.address} + run.data.size();
    if (segments.empty() ||
        uint64_t{segments.back().address} + segments.back().data.size() < run.address) {
      segments.push_back({run.address, {}});
      writtenBy.clear();
    }
    ByteSegment& last = segments.back();
    const size_t from = run.address - last.address;
    const size_t to = static_cast<size_t>(runEnd - last.address);
    if (last.data.size() < to) {
      last.data.resize(to);
      writtenBy.resize(to, 0);
    }
    for (size_t i = from; i < to; ++i) {
      if (writtenBy[i] > run.order) continue;  // a later record already holds it
      last.data[i] = run.data[i - from];
      writtenBy[i] = run.order + 1;
    }
  }
  return segments;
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

ReadResult ReadHexSource(HexByteSource& source, FirmwareImage& image, bool requireFullPieces,
                         uint8_t addressDivisor, size_t readBufferSize) {
  image.lineNumber = 0;
  image.startAddress = 0xFFFFFFFF;
  image.pieces.clear();
  image.failure.clear();
  try {
    return ReadRecords(source, image, requireFullPieces, addressDivisor, readBufferSize);
  } catch (const std::bad_alloc&) {
    // A file too big for memory cannot be read further; the caller says so.
    image.failure = "файл слишком велик";
    return READ_FAILED;
  } catch (const std::length_error&) {
    image.failure = "файл слишком велик";
    return READ_FAILED;
  }
}

ReadResult ReadHexSourceBytes(HexByteSource& source, ByteImage& image, size_t readBufferSize) {
  image.lineNumber = 0;
  image.startAddress = 0xFFFFFFFF;
  image.segments.clear();
  image.failure.clear();
  try {
    std::vector<ByteRun> runs;
    std::array<uint8_t, 255> all{};
    HexRecord record;
    record.allData = all.data();
    uint32_t order = 0;
    return ReadRecordLines(
        source, image.lineNumber, image.startAddress, image.failure, readBufferSize, record,
        [&](uint32_t address, const HexRecord& r) {
          // A record that runs past the top of the address space has no meaning.
          if (uint64_t{address} + static_cast<uint32_t>(r.count) > (uint64_t{1} << 32))
            return false;
          runs.push_back({address, order++, {all.begin(), all.begin() + r.count}});
          return true;
        },
        [&] { image.segments = JoinRuns(runs); });
  } catch (const std::bad_alloc&) {
    image.failure = "файл слишком велик";
    return READ_FAILED;
  } catch (const std::length_error&) {
    image.failure = "файл слишком велик";
    return READ_FAILED;
  }
}

ReadResult ReadHexFileBytes(const std::string& path, ByteImage& image) {
  std::string reason;
  const std::unique_ptr<HexByteSource> file = OpenHexFile(path, reason);
  if (!file) {
    image.lineNumber = 0;
    image.startAddress = 0xFFFFFFFF;
    image.segments.clear();
    image.failure = path + ": " + reason;
    return READ_FAILED;
  }
  const ReadResult result = ReadHexSourceBytes(*file, image);
  if (result == READ_FAILED) image.failure = path + ": " + image.failure;
  return result;
}

ReadResult ReadHexFile(const std::string& path, FirmwareImage& image, bool requireFullPieces,
                       uint8_t addressDivisor) {
  std::string reason;
  const std::unique_ptr<HexByteSource> file = OpenHexFile(path, reason);
  if (!file) {
    image.lineNumber = 0;
    image.startAddress = 0xFFFFFFFF;
    image.pieces.clear();
    image.failure = path + ": " + reason;
    return READ_FAILED;
  }
  const ReadResult result = ReadHexSource(*file, image, requireFullPieces, addressDivisor);
  if (result == READ_FAILED) image.failure = path + ": " + image.failure;
  return result;
}

}  // namespace corvane
