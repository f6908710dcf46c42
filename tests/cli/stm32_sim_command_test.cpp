// `corvane sim stm32` as a child process: it takes a COM number, serves the
// simulated chip there until it is told to stop, and refuses bad options.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "job/programming_job.h"
#include "ports/port_names.h"
#include "stm32/stm32_commands.h"
#include "stm32/stm32_link.h"
#include "stm32/stm32_program.h"
#include "support/child_process.h"
#include "support/recorded_job.h"
#include "support/recorder.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

using testing::kCorvaneProgram;

std::vector<std::string> SimStm32(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"sim", "stm32"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

// A child `corvane sim stm32 ...` with its standard output and error on pipes.
struct Child : testing::ChildProcess {
  explicit Child(const std::vector<std::string>& options)
      : ChildProcess(kCorvaneProgram, SimStm32(options),
                     {.errors = testing::ChildOptions::Errors::kApart}) {}
  ~Child() {
    if (pid() > 0) Stop();
  }

  // The first line of a text, with its line end; empty when there is none.
  static std::string FirstLine(const std::string& text) {
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end + 1);
  }
  // Asks it to stop as Ctrl-C would; its exit status.
  int Stop() {
    Signal(SIGINT);
    return Wait();
  }
};

class Stm32SimCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kCorvaneProgram.c_str(), X_OK) != 0)
      GTEST_SKIP() << kCorvaneProgram << " is not built";
  }
  testing::TempPortMap map_;
};

TEST_F(Stm32SimCommand, ServesTheChipUnderTheChosenNumberUntilInterrupted) {
  Child sim({"--pid", "0x413", "--version", "3.1", "--number", "4", "--image",
             std::string(CORVANE_SOURCE_DIR) + "/samples/stm32_app.hex"});
  ASSERT_GT(sim.pid(), 0);
  sim.ReadUntil("\n");
  const std::string first = Child::FirstLine(sim.output());
  ASSERT_EQ(first.rfind("COM4 /dev/", 0), 0u) << first;

  testing::Recorder recorder;
  ProgrammingJob job = testing::RecordedJob(recorder, 4);
  Stm32Program(job, ByteImage());
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{"0|Порт COM4, скорость 57600",
                                      "0|Версия бутлоадера 3.1, PID 0x0413 (STM32F4xx devices)",
                                      "0|Объём FLASH 1024 k, SRAM 128 k", "1|Ок"}));

  // The flash holds the file's bytes at their addresses, erased elsewhere.
  Stm32Link link;
  ASSERT_TRUE(link.Open(ResolvePort(4).device, 57600));
  Stm32BootInfo info;
  const Stm32Family* family = nullptr;
  ASSERT_EQ(Stm32Identify(link, info, family), Stm32Result::Accepted);
  std::array<uint8_t, 8> head{}, gap{};
  EXPECT_EQ(Stm32ReadMemory(link, 0x08000400, head.data(), head.size()), 8);
  EXPECT_EQ(Stm32ReadMemory(link, 0x08000000, gap.data(), gap.size()), 8);
  link.Close();
  EXPECT_EQ(head, (std::array<uint8_t, 8>{0x00, 0x50, 0x00, 0x20, 0xC1, 0x04, 0x00, 0x08}));
  EXPECT_EQ(gap, (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(map_.link(4))));
}

TEST_F(Stm32SimCommand, RefusesBadOptionsWithAMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--pid", "xyz"},          {"--pid", "0x10000"},   {"--version", "2.22"},
      {"--version", "0x100"},    {"--commands", "0,zz"}, {"--commands", "0,,2"},
      {"--fault", "nack:flash"}, {"--fault", "short"},   {"--image", "/nonexistent.bin"},
  };
  for (const auto& options : cases) {
    Child sim(options);
    ASSERT_GT(sim.pid(), 0);
    EXPECT_EQ(sim.Finish(), 2) << options[0] << " " << options[1];
    EXPECT_NE(Child::FirstLine(sim.errors()), "") << options[0] << " " << options[1];
    EXPECT_EQ(Child::FirstLine(sim.output()), "") << "no port was taken";
  }
}

}  // namespace
}  // namespace corvane
