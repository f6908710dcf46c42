#include "image/hex_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/hex_text.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"

namespace corvane {
namespace {

using testing::HexData;
using testing::HexRecord;
using testing::HexStart;
using testing::HexUpper;
using testing::kHexEnd;

// Hands out `text` in chunks of `chunk` bytes, so lines straddle reads.
class MemorySource : public HexByteSource {
 public:
  MemorySource(std::string_view text, size_t chunk, bool rewinds = true)
      : all_(text), text_(text), chunk_(chunk), rewinds_(rewinds) {}
  ptrdiff_t Read(char* into, size_t size) override {
    const size_t n = std::min({size, chunk_, text_.size()});
    std::memcpy(into, text_.data(), n);
    text_.remove_prefix(n);
    return static_cast<ptrdiff_t>(n);
  }
  bool Rewind() override {
    text_ = all_;
    return rewinds_;
  }

 private:
  std::string_view all_;
  std::string_view text_;
  size_t chunk_;
  bool rewinds_;
};

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct ReadCase {
  const char* name;
  std::string text;
  uint8_t divisor;  // of the pieces cut from the bytes
  ReadResult result;
  uint32_t lineNumber;
  std::vector<uint32_t> addresses;  // of the pieces, checked only on READ_OK
  uint32_t startAddress = 0xFFFFFFFF;
};

std::vector<ReadCase> ReadCases() {
  const std::string d16 = HexData(0x0010);
  return {
      {"only the end record", Lines({kHexEnd}), 1, READ_OK, 1, {}},
      {"lower-case digits",
       Lines({Lower(HexData(0x1A, 10)), ":00000001ff"}),
       1,
       READ_OK,
       2,
       {0x10, 0x20}},
      {"CR LF line ends and blanks after the checksum",
       d16 + "\r\n" + HexData(0x20) + "  \t\r\n" + kHexEnd + "\r\n",
       1,
       READ_OK,
       3,
       {0x10, 0x20}},
      {"end record without a line feed", Lines({d16}) + kHexEnd, 1, READ_OK, 2, {0x10}},
      {"data record last, without a line feed", d16, 1, READ_BAD_FORMAT, 1, {}},
      {"address record last, without a line feed",
       Lines({d16}) + HexUpper(1),
       1,
       READ_BAD_FORMAT,
       2,
       {}},
      {"no end record", Lines({d16, HexData(0x20)}), 1, READ_FAILED, 3, {}},
      {"empty file", "", 1, READ_FAILED, 1, {}},
      {"lines after the end record are never read",
       Lines({kHexEnd, "garbage", ":0"}),
       1,
       READ_OK,
       1,
       {}},
      {"extended linear address, divisor 1",
       Lines({HexUpper(0x0800), HexData(0x0400), kHexEnd}),
       1,
       READ_OK,
       3,
       {0x08000400}},
      {"extended linear address, divisor 2",
       Lines({HexUpper(0x0800), HexData(0x0400), kHexEnd}),
       2,
       READ_OK,
       3,
       {0x04000200}},
      {"extended linear address, divisor 4",
       Lines({HexUpper(0x0800), HexData(0x0400), kHexEnd}),
       4,
       READ_OK,
       3,
       {0x02000100}},
      // Pieces are cut on 16-byte boundaries of the byte addresses.
      {"odd byte address, divisor 2",
       Lines({HexData(0x0011), kHexEnd}),
       2,
       READ_OK,
       2,
       {0x0008, 0x0010}},
      {"the same data twice are taken once",
       Lines({d16, HexData(0x0000), d16, HexRecord(0, 0x18, {8, 9, 10, 11}), kHexEnd}),
       1,
       READ_OK,
       5,
       {0x00, 0x10}},
      {"different data for one address",
       Lines({HexData(0x0000), d16, HexData(0x0008, 4), kHexEnd}),
       1,
       READ_BAD_FORMAT,
       3,
       {}},
      {"descending records come out sorted",
       Lines({HexUpper(1), HexData(0), HexUpper(0), HexData(0x30), HexData(0x20), kHexEnd}),
       1,
       READ_OK,
       6,
       {0x20, 0x30, 0x10000}},
      {"start address, the last one wins",
       Lines({HexStart(0x11223344), HexStart(0x08000131), kHexEnd}),
       1,
       READ_OK,
       3,
       {},
       0x08000131},
      // Records of every length, cut into the pieces a run takes.
      {"records of 12, 32, 255 and 0 data bytes",
       Lines({HexData(0, 12), HexData(0x100, 32), HexData(0x200, 255), HexData(0x400, 0), kHexEnd}),
       1,
       READ_OK,
       5,
       {0, 0x100, 0x110, 0x200, 0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280, 0x290,
        0x2A0, 0x2B0, 0x2C0, 0x2D0, 0x2E0, 0x2F0}},
      {"a record past the top of the address space",
       Lines({HexUpper(0xFFFF), HexData(0xFFFE, 3), kHexEnd}),
       1,
       READ_BAD_FORMAT,
       2,
       {}},
      {"end record with data bytes",
       Lines({HexRecord(1, 0, std::vector<uint8_t>(40, 7))}),
       1,
       READ_OK,
       1,
       {}},
      {"type 02 before the end",
       Lines({d16, HexRecord(2, 0, {0x10, 0}), kHexEnd}),
       1,
       READ_BAD_FORMAT,
       2,
       {}},
      {"type 03", Lines({HexRecord(3, 0, {0, 0, 0, 0}), kHexEnd}), 1, READ_BAD_FORMAT, 1, {}},
      {"type 06", Lines({HexRecord(6, 0, {}), kHexEnd}), 1, READ_BAD_FORMAT, 1, {}},
      {"type 04 with 4 bytes",
       Lines({HexRecord(4, 0, {0, 0, 0, 0}), kHexEnd}),
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"type 05 with 2 bytes",
       Lines({HexRecord(5, 0, {0, 0}), kHexEnd}),
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"type 05 with 20 bytes",
       Lines({HexRecord(5, 0, std::vector<uint8_t>(20, 1)), kHexEnd}),
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"checksum off by one", Lines({d16, ":00000001FE"}), 1, READ_BAD_FORMAT, 2, {}},
      {"count promises more than the line holds",
       Lines({d16.substr(0, d16.size() - 4), kHexEnd}),
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"checksum missing", Lines({":00000001"}), 1, READ_BAD_FORMAT, 1, {}},
      {"non-hex character", Lines({":0000000G01"}), 1, READ_BAD_FORMAT, 1, {}},
      {"CR inside the record", Lines({":00000\r0001FF"}), 1, READ_BAD_FORMAT, 1, {}},
      {"empty line", Lines({d16, "", kHexEnd}), 1, READ_BAD_FORMAT, 2, {}},
      {"blank before the colon", Lines({" " + kHexEnd}), 1, READ_BAD_FORMAT, 1, {}},
  };
}

class HexReadTable : public ::testing::TestWithParam<size_t> {};

// Every case read whole, and again with lines cut across reads of 1 and 7 bytes.
TEST_P(HexReadTable, Cases) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.text, GetParam());
    ByteImage image;
    image.segments.resize(3);  // a previous read's data must go
    image.startAddress = 5;
    EXPECT_EQ(ReadHexSourceBytes(source, image), c.result);
    EXPECT_EQ(image.lineNumber, c.lineNumber);
    if (c.result != READ_OK) continue;
    std::vector<uint32_t> addresses;
    for (const ImagePiece& p : CutPieces(image, c.divisor).pieces)
      addresses.push_back(p.address);
    EXPECT_EQ(addresses, c.addresses);
    EXPECT_EQ(image.startAddress, c.startAddress);
    EXPECT_EQ(image.hasStartAddress, c.startAddress != 0xFFFFFFFF);
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, HexReadTable, ::testing::Values(size_t{1} << 20, 1, 7));

// A piece is 16 bytes of the file on a 16-byte boundary; the bytes the file
// does not give read as erased and are marked as not the file's.
TEST(HexReader, PiecesAreCutOnSixteenByteBoundaries) {
  std::vector<uint8_t> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(0xA0 + i);
  const std::string text =
      Lines({HexRecord(0, 0x105, bytes), HexRecord(0, 0x12E, {0x11, 0x22}), kHexEnd});
  MemorySource source(text, 1 << 20);
  ByteImage bytesRead;
  ASSERT_EQ(ReadHexSourceBytes(source, bytesRead), READ_OK);
  const FirmwareImage image = CutPieces(bytesRead, 2);
  ASSERT_EQ(image.pieces.size(), 3u);
  struct Expected {
    uint32_t address;
    uint16_t given;
    uint8_t first, last;  // data[0] and data[15]
  } const expected[] = {
      {0x80, 0xFFE0, 0xFF, 0xAA},  // bytes 0x105.. of the record
      {0x88, 0xFFFF, 0xAB, 0xBA},
      {0x90, 0xDFFF, 0xBB, 0x22},  // its last 13 bytes, a gap, then the second record
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(image.pieces[i].address, expected[i].address);
    EXPECT_EQ(image.pieces[i].given, expected[i].given);
    EXPECT_EQ(image.pieces[i].data[0], expected[i].first);
    EXPECT_EQ(image.pieces[i].data[15], expected[i].last);
  }
  EXPECT_EQ(image.pieces[2].data[13], 0xFF);
  EXPECT_EQ(image.pieces[2].data[14], 0x11);
  EXPECT_EQ(GivenBytes(image.pieces[2]), 15);
}

// The read in bytes: records of any length, gaps as the file has them, joined
// where they touch or overlap with the same data.
TEST(HexReader, ByteReadKeepsEveryByteOfRecordsOfAnyLength) {
  const std::vector<uint8_t> long40(40, 0x11), three{1, 2, 3}, two{0xAA, 0xBB};
  struct Segment {
    uint32_t address;
    std::vector<uint8_t> data;
  };
  struct Case {
    const char* name;
    std::string text;
    ReadResult result;
    std::vector<Segment> segments;
  } const cases[] = {
      {"long and short records joined",
       Lines(
           {HexUpper(0x0800), HexRecord(0, 0x0400, long40), HexRecord(0, 0x0428, three), kHexEnd}),
       READ_OK,
       {{0x08000400,
         [&] {
           auto all = long40;
           all.insert(all.end(), three.begin(), three.end());
           return all;
         }()}}},
      {"gap keeps two segments, sorted",
       Lines({HexRecord(0, 0x0200, two), HexRecord(0, 0x0100, three), kHexEnd}),
       READ_OK,
       {{0x0100, three}, {0x0200, two}}},
      {"records out of order that touch are joined",
       Lines({HexRecord(0, 0x0103, two), HexRecord(0, 0x0200, two), HexRecord(0, 0x0100, three),
              kHexEnd}),
       READ_OK,
       {{0x0100, {1, 2, 3, 0xAA, 0xBB}}, {0x0200, two}}},
      {"an overlap that agrees is taken once",
       Lines({HexRecord(0, 0x0100, three), HexRecord(0, 0x0101, {2, 3, 4}), kHexEnd}),
       READ_OK,
       {{0x0100, {1, 2, 3, 4}}}},
      {"an overlap that disagrees",
       Lines({HexRecord(0, 0x0100, three), HexRecord(0, 0x0101, two), kHexEnd}),
       READ_BAD_FORMAT,
       {}},
      {"no end record", Lines({HexRecord(0, 0x0100, three)}), READ_FAILED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.text, 7);
    ByteImage image;
    ASSERT_EQ(ReadHexSourceBytes(source, image, {}, 7), c.result);
    ASSERT_EQ(image.segments.size(), c.segments.size());
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(image.segments[i].address, c.segments[i].address);
      EXPECT_EQ(std::vector<uint8_t>(image.segments[i].data.begin(), image.segments[i].data.end()),
                c.segments[i].data);
    }
  }
}

// Two records that give one address different data: the file is refused at the
// later one, and both lines are named, however the file is ordered.
TEST(HexReader, ConflictingDataNamesBothLines) {
  struct Case {
    const char* name;
    std::string text;
    bool rewinds;
    uint32_t lineNumber;
    const char* failure;
  } const cases[] = {
      {"a record that goes back over the one before",
       Lines({HexData(0x00), HexData(0x10), HexRecord(0, 0x1E, {14, 9}), kHexEnd}), true, 3,
       "Строки 2 и 3 задают разные данные для адреса 0x0000001f"},
      {"an agreeing record between the two",
       Lines({HexUpper(1), HexData(0x08), HexRecord(0, 0x08, {0, 1}), HexRecord(0, 0x09, {7}),
              kHexEnd}),
       true, 4, "Строки 2 и 4 задают разные данные для адреса 0x00010009"},
      {"a source that cannot be read again",
       Lines({HexData(0x00), HexRecord(0, 0x04, {9}), kHexEnd}), false, 3,
       "Записи файла задают разные данные для адреса 0x00000004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.text, 5, c.rewinds);
    ByteImage image;
    EXPECT_EQ(ReadHexSourceBytes(source, image, {}, 5), READ_BAD_FORMAT);
    EXPECT_EQ(image.lineNumber, c.lineNumber);
    EXPECT_EQ(image.failure, c.failure);
    EXPECT_TRUE(image.segments.empty());
  }
}

struct ParseCase {
  const char* line;
  int count;
  int value;
  const char* rest;
  uint8_t checksum;  // starting from 0x10
};

TEST(ParseHexBytes, TakesBytesFromTheFront) {
  const ParseCase cases[] = {
      {"A5ff", 1, 0xA5, "ff", 0xB5}, {"A5ff", 2, 0xA5FF, "", 0xB4}, {"0", 1, -1, "0", 0x10},
      {"12", 2, -1, "12", 0x10},     {"g0", 1, -1, "g0", 0x10},     {"0:", 1, -1, "0:", 0x10},
      {"", 1, -1, "", 0x10},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::string_view line = c.line;
    uint8_t sum = 0x10;
    EXPECT_EQ(ParseHexBytes(c.count, line, sum), c.value);
    if (c.value >= 0) {
      EXPECT_EQ(line, c.rest);
      EXPECT_EQ(sum, c.checksum);
    }
  }
}

class HexFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    return dir_.Write(name, text);
  }
  testing::TempDir dir_{"corvane-hex"};
};

TEST_F(HexFileTest, ReadsAFileByItsUtf8PathAndFailsOnMissingOnes) {
  ByteImage image;
  const std::string path = Write("прошивка.hex", Lines({HexUpper(0x0800), HexData(0), kHexEnd}));
  ASSERT_EQ(ReadHexFileBytes(path, image), READ_OK);
  ASSERT_EQ(image.segments.size(), 1u);
  EXPECT_EQ(image.segments[0].address, 0x08000000u);

  EXPECT_EQ(ReadHexFileBytes((dir_.path() / "missing.hex").string(), image), READ_FAILED);
  EXPECT_EQ(image.lineNumber, 0u);
  EXPECT_TRUE(image.segments.empty());
}

// A file found faulty is read a second time to name the lines that disagree.
TEST_F(HexFileTest, AConflictInAFileNamesItsLines) {
  ByteImage image;
  const std::string path =
      Write("conflict.hex", Lines({HexData(0x10), HexData(0x00), HexData(0x18, 2), kHexEnd}));
  ASSERT_EQ(ReadHexFileBytes(path, image), READ_BAD_FORMAT);
  EXPECT_EQ(image.lineNumber, 3u);
  EXPECT_EQ(image.failure, "Строки 1 и 3 задают разные данные для адреса 0x00000018");
}

// A source that yields `head`, then `length` bytes of `fill`, then the end
// record; UINT64_MAX bytes of fill never end. Counts its reads.
class LongSource : public HexByteSource {
 public:
  LongSource(std::string head, char fill, uint64_t length)
      : head_(std::move(head)), fill_(fill), left_(length) {}
  ptrdiff_t Read(char* into, size_t size) override {
    ++reads;
    if (!head_.empty()) return Take(head_, into, size);
    if (left_ > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, left_));
      std::memset(into, fill_, n);
      if (left_ != UINT64_MAX) left_ -= n;
      return static_cast<ptrdiff_t>(n);
    }
    return Take(tail_, into, size);
  }
  int reads = 0;

 private:
  static ptrdiff_t Take(std::string& text, char* into, size_t size) {
    const size_t n = std::min(size, text.size());
    std::memcpy(into, text.data(), n);
    text.erase(0, n);
    return static_cast<ptrdiff_t>(n);
  }
  std::string head_;
  char fill_;
  uint64_t left_;
  std::string tail_ = "\r\n" + kHexEnd + "\n";
};

long PeakKiB() {
  return testing::PeakMemoryKiB();
}

// No firmware file is larger than 64 MiB: a long line below that is skipped
// without being held, a file that goes on past it (or never ends) is refused
// there, a stop asked meanwhile ends the read, and a line that is not a record
// is refused without reading on to its end.
TEST(HexReader, ReadsAreBoundedAndHonourAStop) {
  constexpr uint64_t kMiB = 1 << 20;
  const std::string record = HexData(0x40);
  struct Case {
    const char* name;
    std::string head;
    char fill;
    uint64_t length;
    int stopAfter;  // stop checks answered no before a yes; -1: never
    ReadResult result;
    uint32_t lineNumber;
    const char* failure;
    int maxReads;
  } const cases[] = {
      {"a line of 60 MiB", record, ' ', 60 * kMiB, -1, READ_OK, 2, "", 1000},
      {"a line past 64 MiB", record, ' ', 65 * kMiB, -1, READ_FAILED, 1,
       "файл больше 64 МиБ, а файлы прошивки меньше", 1000},
      {"a file that never ends", ":", ' ', UINT64_MAX, -1, READ_FAILED, 1,
       "файл больше 64 МиБ, а файлы прошивки меньше", 1000},
      {"a stop while it is read", record, ' ', UINT64_MAX, 3, READ_STOPPED, 1, "", 3},
      {"a binary file", "", '\0', UINT64_MAX, -1, READ_BAD_FORMAT, 1, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = PeakKiB();
    LongSource source(c.head, c.fill, c.length);
    int checks = 0;
    const HexStopCheck stop = [&] { return c.stopAfter >= 0 && checks++ >= c.stopAfter; };
    ByteImage image;
    EXPECT_EQ(ReadHexSourceBytes(source, image, stop), c.result);
    EXPECT_EQ(image.lineNumber, c.lineNumber);
    EXPECT_EQ(image.failure, c.failure);
    EXPECT_LE(source.reads, c.maxReads);
    if (c.result == READ_OK) {
      ASSERT_EQ(image.segments.size(), 1u);
      EXPECT_EQ(image.segments[0].address, 0x40u);
    }
    EXPECT_LT(PeakKiB() - before, 16 * 1024) << "peak memory grew by more than 16 MiB";
  }
}

}  // namespace
}  // namespace corvane
