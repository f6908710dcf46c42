// The HEX files a read leaves: read back to the same bytes and start address,
// records that keep to 16-byte lines, and a file that appears only when whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/backup_file.h"
#include "image/hex_reader.h"
#include "image/hex_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 31);
  return bytes;
}

TEST(HexWriter, ReadsBackToTheSameBytesAndStartAddress) {
  // Across a 64 KiB boundary, and a run that starts and ends mid-line.
  const std::vector<HexSegment> segments = {{0x0800FFE8, Bytes(0x30, 1)},
                                            {0x08020003, Bytes(5, 2)}};
  testing::TempDir dir;
  const std::string path = (dir.path() / "out.hex").string();
  const std::string text = HexFileText(segments, 0x08000101);
  std::ofstream(path) << text;

  ByteImage image;
  ASSERT_EQ(ReadHexFileBytes(path, image), READ_OK) << image.failure;
  ASSERT_EQ(image.segments.size(), segments.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(image.segments[i].address, segments[i].address);
    EXPECT_TRUE(std::equal(image.segments[i].data.begin(), image.segments[i].data.end(),
                           segments[i].data.begin(), segments[i].data.end()));
  }
  EXPECT_TRUE(image.hasStartAddress);
  EXPECT_EQ(image.startAddress, 0x08000101u);

  // Data records never cross a 16-byte line: the PIC24F run takes files in
  // pieces of 16 bytes, and tools print them so.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.substr(7, 2) != "00") continue;
    const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
    const unsigned offset = std::stoul(line.substr(3, 4), nullptr, 16);
    EXPECT_LE(offset % 16 + count, 16u) << line;
  }
  EXPECT_EQ(HexFileText({}, std::nullopt), ":00000001FF\n");
}

TEST(HexWriter, TheFileAppearsOnlyWhenWholeAndAnOldOneStaysUntilThen) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "backup.hex").string();
  std::ofstream(path) << "old\n";
  const auto text = [&] {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  };
  std::string reason;
  {
    HexFileOutput never;
    ASSERT_TRUE(never.Open(path, reason)) << reason;
  }
  EXPECT_EQ(text(), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "nothing is left beside it";

  HexFileOutput output;
  ASSERT_TRUE(output.Open(path, reason)) << reason;
  EXPECT_EQ(text(), "old");
  ASSERT_TRUE(output.Commit(":00000001FF\n", reason)) << reason;
  EXPECT_EQ(text(), ":00000001FF");

  HexFileOutput nowhere;
  EXPECT_FALSE(nowhere.Open((dir.path() / "missing" / "b.hex").string(), reason));
  EXPECT_EQ(reason, "папка не найдена");
  EXPECT_FALSE(nowhere.Open(dir.path().string(), reason));
  EXPECT_EQ(reason, "это папка, а не файл");
}

}  // namespace
}  // namespace corvane
