// Our reader against HEX files written by independent tools: random binaries with
// gaps, turned into HEX by objcopy and by srec_cat, must read back to the same
// bytes at the same addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/hex_reader.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

struct Segment {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Three to five segments of 1 to 3000 random bytes, at random, unaligned
// addresses above 1 MiB (objcopy uses segment records below that) with gaps
// between them, some crossing a 64 KiB boundary.
std::vector<Segment> RandomSegments(std::mt19937& random) {
  std::vector<Segment> segments;
  uint32_t address = 0x0800FF00 + random() % 0x100;
  const int count = 3 + static_cast<int>(random() % 3);
  for (int i = 0; i < count; ++i) {
    Segment s{address, std::vector<uint8_t>(1 + random() % 3000)};
    for (uint8_t& b : s.bytes)
      b = static_cast<uint8_t>(random());
    address += static_cast<uint32_t>(s.bytes.size()) + 1 + random() % 0x18000;
    segments.push_back(std::move(s));
  }
  return segments;
}

// The bytes an image holds, at their addresses.
std::map<uint32_t, uint8_t> Memory(const ByteImage& image) {
  std::map<uint32_t, uint8_t> memory;
  for (const ByteSegment& segment : image.segments)
    for (size_t i = 0; i < segment.data.size(); ++i)
      memory[segment.address + static_cast<uint32_t>(i)] = segment.data[i];
  return memory;
}

class HexToolsTest : public ::testing::Test {
 protected:
  std::string WriteBinary(size_t index, const Segment& segment) {
    return dir_.Write("segment" + std::to_string(index) + ".bin",
                      {reinterpret_cast<const char*>(segment.bytes.data()), segment.bytes.size()});
  }

  static void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
  }

  // objcopy converts one binary at a time; the files are joined, keeping only the
  // last end record.
  std::string Objcopy(const std::vector<Segment>& segments) {
    std::string joined;
    for (size_t i = 0; i < segments.size(); ++i) {
      const std::string bin = WriteBinary(i, segments[i]);
      Run("objcopy -I binary -O ihex --change-addresses " + Hex(segments[i].address) + " '" + bin +
          "' '" + bin + ".hex'");
      std::ifstream in(bin + ".hex");
      for (std::string line; std::getline(in, line);)
        if (line.rfind(":00000001FF", 0) != 0) joined += line + "\n";
    }
    joined += ":00000001FF\n";
    return dir_.Write("objcopy.hex", joined);
  }

  std::string SrecCat(const std::vector<Segment>& segments) {
    std::string command = "srec_cat";
    for (size_t i = 0; i < segments.size(); ++i)
      command +=
          " '" + WriteBinary(i, segments[i]) + "' -binary -offset " + Hex(segments[i].address);
    const std::string path = (dir_.path() / "srec_cat.hex").string();
    Run(command + " -o '" + path + "' -intel -Output_Block_Size 255");
    return path;
  }

  void CheckRoundTrip(const char* tool, bool objcopy) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    std::mt19937 random(20261216);
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::vector<Segment> segments = RandomSegments(random);
      const std::string path = objcopy ? Objcopy(segments) : SrecCat(segments);
      std::map<uint32_t, uint8_t> expected;
      for (const Segment& s : segments)
        for (size_t i = 0; i < s.bytes.size(); ++i)
          expected[s.address + static_cast<uint32_t>(i)] = s.bytes[i];

      ByteImage image;
      ASSERT_EQ(ReadHexFileBytes(path, image), READ_OK) << "line " << image.lineNumber;
      EXPECT_EQ(image.segments.size(), segments.size());
      EXPECT_TRUE(Memory(image) == expected);
      // objcopy names the start of the binary, moved like its data.
      if (objcopy) {
        EXPECT_EQ(image.startAddress, segments.back().address);
      }
    }
  }

  testing::TempDir dir_{"corvane-tools"};
};

TEST_F(HexToolsTest, ReadsWhatObjcopyWrites) {
  CheckRoundTrip("objcopy", true);
}

TEST_F(HexToolsTest, ReadsWhatSrecCatWrites) {
  CheckRoundTrip("srec_cat", false);
}

}  // namespace
}  // namespace corvane
