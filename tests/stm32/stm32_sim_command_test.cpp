// `corvane sim stm32` as a child process: it takes a COM number, serves the
// simulated chip there until it is told to stop, and refuses bad options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "job/programming_job.h"
#include "stm32/stm32_commands.h"
#include "stm32/stm32_link.h"
#include "stm32/stm32_program.h"
#include "support/recorder.h"
#include "support/temp_port_map.h"

extern char** environ;

namespace corvane {
namespace {

const std::string kCorvane = std::string(CORVANE_BINARY_DIR) + "/src/cli/corvane";

// A child `corvane sim stm32 ...` with its standard output and error on pipes.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  FILE* err = nullptr;

  explicit Child(const std::vector<std::string>& options) {
    std::vector<std::string> args = {kCorvane, "sim", "stm32"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    if (posix_spawn(&pid, kCorvane.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    out = fdopen(outPipe[0], "r");
    err = fdopen(errPipe[0], "r");
  }
  ~Child() {
    if (pid > 0) Stop();
    if (out) fclose(out);
    if (err) fclose(err);
  }

  static std::string ReadLine(FILE* from) {
    char line[512] = {};
    return from && fgets(line, sizeof line, from) ? line : "";
  }
  // Asks it to stop as Ctrl-C would; its exit status.
  int Stop() {
    kill(pid, SIGINT);
    return Wait();
  }
  int Wait() {
    int status = 0;
    const pid_t waited = waitpid(pid, &status, 0);
    pid = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

class Stm32SimCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kCorvane.c_str(), X_OK) != 0) GTEST_SKIP() << kCorvane << " is not built";
  }
  testing::TempPortMap map_;
};

TEST_F(Stm32SimCommand, ServesTheChipUnderTheChosenNumberUntilInterrupted) {
  Child sim({"--pid", "0x413", "--version", "3.1", "--number", "4", "--image",
             std::string(CORVANE_SOURCE_DIR) + "/samples/stm32_app.hex"});
  ASSERT_GT(sim.pid, 0);
  const std::string first = Child::ReadLine(sim.out);
  ASSERT_EQ(first.rfind("COM4 /dev/", 0), 0u) << first;

  testing::Recorder recorder;
  ProgrammingJob job;
  job.logWindow = &recorder;
  job.pageWindow = &recorder;
  job.portNumber = 4;
  Stm32Program(job);
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{"0|Порт COM4, скорость 57600",
                                      "0|Версия бутлоадера 3.1, PID 0x0413 (STM32F4xx devices)",
                                      "0|Объём FLASH 1024 k, SRAM 128 k", "1|Ок"}));

  // The flash holds the file's bytes at their addresses, erased elsewhere.
  ASSERT_TRUE(Stm32OpenPort("COM4", 57600));
  Stm32BootInfo info;
  const Stm32Family* family = nullptr;
  ASSERT_EQ(Stm32Identify(info, family), STM32_ACCEPTED);
  std::array<uint8_t, 8> head{}, gap{};
  EXPECT_EQ(Stm32ReadMemory(0x08000400, head.data(), head.size()), 8);
  EXPECT_EQ(Stm32ReadMemory(0x08000000, gap.data(), gap.size()), 8);
  Stm32ClosePort();
  EXPECT_EQ(head, (std::array<uint8_t, 8>{0x00, 0x50, 0x00, 0x20, 0xC1, 0x04, 0x00, 0x08}));
  EXPECT_EQ(gap, (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(map_.link(4))));
}

TEST_F(Stm32SimCommand, RefusesBadOptionsWithAMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--pid", "xyz"},          {"--pid", "0x10000"},   {"--version", "2.22"},
      {"--version", "0x100"},    {"--commands", "0,zz"}, {"--commands", "0,,2"},
      {"--fault", "nack:erase"}, {"--fault", "short"},   {"--image", "/nonexistent.bin"},
  };
  for (const auto& options : cases) {
    Child sim(options);
    ASSERT_GT(sim.pid, 0);
    EXPECT_EQ(sim.Wait(), 2) << options[0] << " " << options[1];
    EXPECT_NE(Child::ReadLine(sim.err), "") << options[0] << " " << options[1];
    EXPECT_EQ(Child::ReadLine(sim.out), "") << "no port was taken";
  }
}

}  // namespace
}  // namespace corvane
