// Debian's stm32flash, an independent client of the same bootloader, against
// our simulated chip: it must read the same identity and the same flash bytes.
// Pseudo-terminals drop parity, so stm32flash runs in 8n1 there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "../image/hex_text.h"
#include "sim/stm32_sim.h"
#include "stm32_sim_fixture.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::Stm32SimOnPty;
namespace fs = std::filesystem;

bool HaveStm32flash() {
  return std::system("command -v stm32flash >/dev/null 2>&1") == 0;
}

struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs stm32flash with the arguments on the chip's tty; a hung peer is killed.
ToolRun RunStm32flash(const std::string& arguments, const Stm32SimOnPty& chip) {
  const std::string command = "timeout 60 stm32flash -m 8n1 -b 57600 " + arguments + " " +
                              chip.board().slavePath().string() + " 2>&1";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.output.append(buffer, got);
  run.status = pclose(pipe);
  return run;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Stm32flashPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveStm32flash()) GTEST_SKIP() << "stm32flash is not installed";
  }
  testing::TempDir dir_{"corvane-stm32flash"};
};

TEST_F(Stm32flashPeer, ReadsTheSameVersionAndProductId) {
  struct Case {
    uint16_t pid;
    uint8_t version;
    const char* versionText;
    const char* idText;
  } const cases[] = {
      {0x410, 0x22, "Version      : 0x22", "Device ID    : 0x0410"},
      {0x413, 0x31, "Version      : 0x31", "Device ID    : 0x0413"},
      {0x412, 0x20, "Version      : 0x20", "Device ID    : 0x0412"},
      {0x440, 0x21, "Version      : 0x21", "Device ID    : 0x0440"},
      {0x436, 0x40, "Version      : 0x40", "Device ID    : 0x0436"},
  };
  for (const Case& c : cases) {
    sim::Stm32SimConfig config;
    config.productId = c.pid;
    config.version = c.version;
    Stm32SimOnPty chip(config);
    ASSERT_NE(chip.port(), 0);
    const ToolRun run = RunStm32flash("", chip);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(c.versionText), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.idText), std::string::npos) << run.output;
  }
}

// A second session finds the chip still listening from the first: its sync
// byte is taken as half a command and refused, which the peer accepts.
TEST_F(Stm32flashPeer, PicksUpAChipThatIsAlreadySynchronised) {
  Stm32SimOnPty chip({});
  ASSERT_NE(chip.port(), 0);
  for (int session = 1; session <= 2; ++session) {
    const ToolRun run = RunStm32flash("", chip);
    EXPECT_EQ(run.status, 0) << "session " << session << "\n" << run.output;
    EXPECT_NE(run.output.find("Device ID    : 0x0410"), std::string::npos) << run.output;
  }
}

TEST_F(Stm32flashPeer, ReadsBackTheChipsFlash) {
  struct Case {
    const char* name;
    uint16_t pid;
    std::vector<uint8_t> image;  // empty: the pattern
    uint32_t address;
    uint32_t length;
  } const cases[] = {
      {"pattern", 0x410, {}, 0x08000000, 1000},
      {"patternNearTheEnd", 0x412, {}, 0x08007E00, 0x200},
      {"image", 0x413, std::vector<uint8_t>(0x300, 0), 0x08000100, 0x300},
  };
  for (const Case& c : cases) {
    sim::Stm32SimConfig config;
    config.productId = c.pid;
    config.flashImage = c.image;
    for (size_t i = 0; i < config.flashImage.size(); ++i)
      config.flashImage[i] = static_cast<uint8_t>(i * 13 + 1);
    Stm32SimOnPty chip(config);
    ASSERT_NE(chip.port(), 0);
    const fs::path file = dir_.path() / c.name;
    char range[64];
    std::snprintf(range, sizeof range, "0x%08X:%u", c.address, c.length);
    const ToolRun run = RunStm32flash("-r " + file.string() + " -S " + range, chip);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
    const std::vector<uint8_t> read = ReadFile(file);
    fs::remove(file);
    ASSERT_EQ(read.size(), c.length) << c.name;
    for (uint32_t i = 0; i < c.length; ++i)
      ASSERT_EQ(read[i], *chip.engine().MemoryByte(c.address + i)) << c.name << " at " << i;
  }
}

// Runs our command as a user would: its exit status and what it printed.
ToolRun RunCorvane(const std::string& arguments) {
  const std::string command =
      "timeout 120 " + testing::kCorvaneProgram + " " + arguments + " 2>&1 </dev/null";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// An application as objcopy writes it: short records at the ends of its
// sections and a gap between them.
struct Section {
  uint32_t address;
  std::vector<uint8_t> data;
};
std::vector<Section> MakeSections() {
  std::vector<Section> sections = {{0x08000400, std::vector<uint8_t>(0x1A6)},
                                   {0x08000C00, std::vector<uint8_t>(0x35)}};
  for (Section& s : sections)
    for (size_t i = 0; i < s.data.size(); ++i)
      s.data[i] = static_cast<uint8_t>(s.address + i * 29);
  return sections;
}
const std::vector<Section> kSections = MakeSections();

std::string SectionsAsHex() {
  std::string text = testing::HexUpper(0x0800) + "\n";
  for (const Section& s : kSections)
    for (size_t at = 0; at < s.data.size(); at += 16) {
      const size_t n = std::min<size_t>(16, s.data.size() - at);
      text += testing::HexRecord(0, static_cast<uint16_t>(s.address + at),
                                 {s.data.begin() + static_cast<long>(at),
                                  s.data.begin() + static_cast<long>(at + n)}) +
              "\n";
    }
  return text + testing::kHexEnd + "\n";
}

class Stm32flashCrossCheck : public Stm32flashPeer {
 protected:
  void SetUp() override {
    Stm32flashPeer::SetUp();
    if (IsSkipped()) return;
    if (access(testing::kCorvaneProgram.c_str(), X_OK) != 0)
      GTEST_SKIP() << testing::kCorvaneProgram << " is not built";
    file_ = dir_.Write("app.hex", SectionsAsHex());
  }
  std::string file_;
};

TEST_F(Stm32flashCrossCheck, WhatTheToolWritesOurVerifyAccepts) {
  Stm32SimOnPty chip({});
  ASSERT_NE(chip.port(), 0);
  const ToolRun written = RunStm32flash("-w " + file_, chip);
  ASSERT_EQ(written.status, 0) << written.output;
  const std::string port = " --port " + std::to_string(chip.port());
  const ToolRun verified = RunCorvane("verify " + file_ + port);
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_NE(verified.output.find("Успешно"), std::string::npos) << verified.output;
}

TEST_F(Stm32flashCrossCheck, WhatWeWriteTheToolReadsBack) {
  Stm32SimOnPty chip({});
  ASSERT_NE(chip.port(), 0);
  const ToolRun written = RunCorvane("write " + file_ + " --port " + std::to_string(chip.port()));
  ASSERT_EQ(written.status, 0) << written.output;
  for (const Section& s : kSections) {
    const fs::path out = dir_.path() / "read.bin";
    char range[64];
    std::snprintf(range, sizeof range, "0x%08X:%zu", s.address, s.data.size());
    const ToolRun read = RunStm32flash("-r " + out.string() + " -S " + range, chip);
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(ReadFile(out), s.data) << std::hex << s.address;
    fs::remove(out);
  }
}

}  // namespace
}  // namespace corvane
