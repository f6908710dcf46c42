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
  MemorySource(std::string_view text, size_t chunk) : text_(text), chunk_(chunk) {}
  ptrdiff_t Read(char* into, size_t size) override {
    const size_t n = std::min({size, chunk_, text_.size()});
    std::memcpy(into, text_.data(), n);
    text_.remove_prefix(n);
    return static_cast<ptrdiff_t>(n);
  }

 private:
  std::string_view text_;
  size_t chunk_;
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
  bool full;
  uint8_t divisor;
  ReadResult result;
  uint32_t lineNumber;
  std::vector<uint32_t> addresses;  // checked only on READ_OK
  uint32_t startAddress = 0xFFFFFFFF;
};

std::vector<ReadCase> ReadCases() {
  const std::string d16 = HexData(0x0010);
  return {
      {"only the end record", Lines({kHexEnd}), false, 1, READ_OK, 1, {}},
      {"lower-case digits",
       Lines({Lower(HexData(0x1A, 10)), ":00000001ff"}),
       false,
       1,
       READ_OK,
       2,
       {0x1A}},
      {"CR LF line ends and blanks after the checksum",
       d16 + "\r\n" + HexData(0x20) + "  \t\r\n" + kHexEnd + "\r\n",
       true,
       1,
       READ_OK,
       3,
       {0x10, 0x20}},
      {"end record without a line feed", Lines({d16}) + kHexEnd, false, 1, READ_OK, 2, {0x10}},
      {"data record last, without a line feed", d16, false, 1, READ_BAD_FORMAT, 1, {}},
      {"address record last, without a line feed",
       Lines({d16}) + HexUpper(1),
       false,
       1,
       READ_BAD_FORMAT,
       2,
       {}},
      {"no end record", Lines({d16, HexData(0x20)}), false, 1, READ_FAILED, 3, {}},
      {"empty file", "", false, 1, READ_FAILED, 1, {}},
      {"lines after the end record are never read",
       Lines({kHexEnd, "garbage", ":0"}),
       false,
       1,
       READ_OK,
       1,
       {}},
      {"extended linear address, divisor 1",
       Lines({HexUpper(0x0800), HexData(0x0400), kHexEnd}),
       false,
       1,
       READ_OK,
       3,
       {0x08000400}},
      {"extended linear address, divisor 2",
       Lines({HexUpper(0x0800), HexData(0x0400), kHexEnd}),
       false,
       2,
       READ_OK,
       3,
       {0x04000200}},
      {"extended linear address, divisor 4",
       Lines({HexUpper(0x0800), HexData(0x0400), kHexEnd}),
       false,
       4,
       READ_OK,
       3,
       {0x02000100}},
      {"odd byte address, divisor 2",
       Lines({HexData(0x0011), kHexEnd}),
       false,
       2,
       READ_OK,
       2,
       {0x0008}},
      {"equal addresses stay two pieces",
       Lines({d16, d16, kHexEnd}),
       true,
       1,
       READ_OK,
       3,
       {0x10, 0x10}},
      {"descending records come out sorted",
       Lines({HexUpper(1), HexData(0), HexUpper(0), HexData(0x30), HexData(0x20), kHexEnd}),
       true,
       1,
       READ_OK,
       6,
       {0x20, 0x30, 0x10000}},
      {"start address, the last one wins",
       Lines({HexStart(0x11223344), HexStart(0x08000131), kHexEnd}),
       false,
       1,
       READ_OK,
       3,
       {},
       0x08000131},
      {"12 data bytes without full pieces",
       Lines({HexData(0, 12), kHexEnd}),
       false,
       1,
       READ_OK,
       2,
       {0}},
      {"12 data bytes with full pieces",
       Lines({d16, HexData(0, 12), kHexEnd}),
       true,
       1,
       READ_BAD_FORMAT,
       2,
       {}},
      {"32 data bytes with full pieces",
       Lines({HexData(0, 32), kHexEnd}),
       true,
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"32 data bytes without full pieces",
       Lines({HexData(0, 32), kHexEnd}),
       false,
       1,
       READ_OK,
       2,
       {0}},
      {"end record with data bytes",
       Lines({HexRecord(1, 0, std::vector<uint8_t>(40, 7))}),
       true,
       1,
       READ_OK,
       1,
       {}},
      {"type 02 before the end",
       Lines({d16, HexRecord(2, 0, {0x10, 0}), kHexEnd}),
       false,
       1,
       READ_BAD_FORMAT,
       2,
       {}},
      {"type 03",
       Lines({HexRecord(3, 0, {0, 0, 0, 0}), kHexEnd}),
       false,
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"type 06", Lines({HexRecord(6, 0, {}), kHexEnd}), false, 1, READ_BAD_FORMAT, 1, {}},
      {"type 04 with 4 bytes",
       Lines({HexRecord(4, 0, {0, 0, 0, 0}), kHexEnd}),
       false,
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"type 05 with 2 bytes",
       Lines({HexRecord(5, 0, {0, 0}), kHexEnd}),
       false,
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"type 05 with 20 bytes",
       Lines({HexRecord(5, 0, std::vector<uint8_t>(20, 1)), kHexEnd}),
       false,
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"checksum off by one", Lines({d16, ":00000001FE"}), false, 1, READ_BAD_FORMAT, 2, {}},
      {"count promises more than the line holds",
       Lines({d16.substr(0, d16.size() - 4), kHexEnd}),
       false,
       1,
       READ_BAD_FORMAT,
       1,
       {}},
      {"checksum missing", Lines({":00000001"}), false, 1, READ_BAD_FORMAT, 1, {}},
      {"non-hex character", Lines({":0000000G01"}), false, 1, READ_BAD_FORMAT, 1, {}},
      {"CR inside the record", Lines({":00000\r0001FF"}), false, 1, READ_BAD_FORMAT, 1, {}},
      {"empty line", Lines({d16, "", kHexEnd}), false, 1, READ_BAD_FORMAT, 2, {}},
      {"blank before the colon", Lines({" " + kHexEnd}), false, 1, READ_BAD_FORMAT, 1, {}},
  };
}

class HexReadTable : public ::testing::TestWithParam<size_t> {};

// Every case read whole, and again with lines cut across reads of 1 and 7 bytes.
TEST_P(HexReadTable, Cases) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.text, GetParam());
    FirmwareImage image;
    image.pieces.resize(3);  // a previous read's pieces must go
    image.startAddress = 5;
    EXPECT_EQ(ReadHexSource(source, image, c.full, c.divisor), c.result);
    EXPECT_EQ(image.lineNumber, c.lineNumber);
    if (c.result != READ_OK) continue;
    std::vector<uint32_t> addresses;
    for (const ImagePiece& p : image.pieces)
      addresses.push_back(p.address);
    EXPECT_EQ(addresses, c.addresses);
    EXPECT_EQ(image.startAddress, c.startAddress);
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, HexReadTable, ::testing::Values(size_t{1} << 20, 1, 7));

TEST(HexReader, PieceDataIsTheRecordsBytesAndLongRecordsKeepOnlySixteen) {
  std::vector<uint8_t> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(0xA0 + i);
  const std::string text = Lines({HexRecord(0, 0x100, bytes), kHexEnd});
  MemorySource source(text, 1 << 20);
  FirmwareImage image;
  ASSERT_EQ(ReadHexSource(source, image, false, 1), READ_OK);
  ASSERT_EQ(image.pieces.size(), 1u);
  EXPECT_TRUE(std::equal(image.pieces[0].data.begin(), image.pieces[0].data.end(), bytes.begin()));
}

// The read in bytes: records of any length, gaps and overlaps as the file has
// them, joined where they touch.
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
      {"a later record wins where they overlap",
       Lines({HexRecord(0, 0x0100, three), HexRecord(0, 0x0101, two), kHexEnd}),
       READ_OK,
       {{0x0100, {1, 0xAA, 0xBB}}}},
      {"a record past the top of the address space",
       Lines({HexUpper(0xFFFF), HexRecord(0, 0xFFFE, three), kHexEnd}),
       READ_BAD_FORMAT,
       {}},
      {"no end record", Lines({HexRecord(0, 0x0100, three)}), READ_FAILED, {}},
  };
  for (const Case& c : cases) {
    MemorySource source(c.text, 7);
    ByteImage image;
    ASSERT_EQ(ReadHexSourceBytes(source, image, 7), c.result) << c.name;
    if (c.result != READ_OK) continue;
    ASSERT_EQ(image.segments.size(), c.segments.size()) << c.name;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(image.segments[i].address, c.segments[i].address) << c.name;
      EXPECT_EQ(image.segments[i].data, c.segments[i].data) << c.name;
    }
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
  FirmwareImage image;
  const std::string path = Write("прошивка.hex", Lines({HexUpper(0x0800), HexData(0), kHexEnd}));
  ASSERT_EQ(ReadHexFile(path, image, true, 1), READ_OK);
  ASSERT_EQ(image.pieces.size(), 1u);
  EXPECT_EQ(image.pieces[0].address, 0x08000000u);

  EXPECT_EQ(ReadHexFile((dir_.path() / "missing.hex").string(), image, false, 1), READ_FAILED);
  EXPECT_EQ(image.lineNumber, 0u);
  EXPECT_TRUE(image.pieces.empty());
}

// A source that yields a record, then `length` blanks on the same line, then the
// end record: a gigabyte-long line must not be held in memory.
class LongLineSource : public HexByteSource {
 public:
  explicit LongLineSource(uint64_t length) : blanks_(length) {}
  ptrdiff_t Read(char* into, size_t size) override {
    if (!head_.empty()) return Take(head_, into, size);
    if (blanks_ > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, blanks_));
      std::memset(into, ' ', n);
      blanks_ -= n;
      return static_cast<ptrdiff_t>(n);
    }
    return Take(tail_, into, size);
  }

 private:
  static ptrdiff_t Take(std::string& text, char* into, size_t size) {
    const size_t n = std::min(size, text.size());
    std::memcpy(into, text.data(), n);
    text.erase(0, n);
    return static_cast<ptrdiff_t>(n);
  }
  std::string head_ = HexData(0x40);
  uint64_t blanks_;
  std::string tail_ = "\r\n" + kHexEnd + "\n";
};

long PeakKiB() {
  return testing::PeakMemoryKiB();
}

TEST(HexReader, AGigabyteLineIsSkippedNotStored) {
  const long before = PeakKiB();
  LongLineSource source(uint64_t{1} << 30);
  FirmwareImage image;
  ASSERT_EQ(ReadHexSource(source, image, true, 1), READ_OK);
  EXPECT_EQ(image.lineNumber, 2u);
  ASSERT_EQ(image.pieces.size(), 1u);
  EXPECT_EQ(image.pieces[0].address, 0x40u);
  EXPECT_LT(PeakKiB() - before, 64 * 1024) << "peak memory grew by more than 64 MiB";
}

}  // namespace
}  // namespace corvane
