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

#include "sim/stm32_sim.h"
#include "stm32_sim_fixture.h"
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

}  // namespace
}  // namespace corvane
