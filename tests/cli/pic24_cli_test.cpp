// `corvane write` and `corvane verify` as a technician runs them, against the
// simulated bootloader served from this process: the printed log and the exit
// status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pic24_firmware.h"
#include "sim/pic24_sim.h"
#include "support/child_process.h"
#include "support/command_output.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

using testing::WriteFirmware;

constexpr uint16_t kFj64Ga002 = 0x0447;

struct Result {
  int status;
  std::string out;  // standard output and error, without the time stamps
};

// Runs corvane with the arguments, split at spaces.
Result RunCorvane(const std::string& arguments) {
  testing::ChildProcess corvane(testing::kCorvaneProgram, testing::Words(arguments),
                                {.errors = testing::ChildOptions::Errors::kWithOutput});
  Result result{corvane.Finish(), {}};
  std::istringstream lines(testing::WithoutStamps(corvane.output()));
  for (std::string text; std::getline(lines, text);) {
    // The plain progress lines and the closing summary are the command's own,
    // tested with the command; here the run's log is checked.
    if (text.ends_with("%") || text.starts_with("Итог: ")) continue;
    result.out += text + "\n";
  }
  return result;
}

class Pic24CliTest : public ::testing::Test {
 protected:
  testing::TempPortMap map_;
  const std::string kSample = WriteFirmware(map_.dir());
};

TEST_F(Pic24CliTest, WriteThenVerifyExitZero) {
  sim::Pic24SimBoard board({kFj64Ga002, 1, std::nullopt, {}});
  const int port = board.Start();
  ASSERT_GT(port, 0);
  // The file carries its configuration words, in the top piece of memory.
  const std::string head = "Порт COM" + std::to_string(port) +
                           ", скорость 57600\nPIC24FJ64GA002\n"
                           "Файл содержит данные конфигурационной памяти!\n";

  Result r = RunCorvane("write " + kSample + " --port COM" + std::to_string(port));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head + "Стирание...\nУспешно\nЗапись\nУспешно\n");

  r = RunCorvane("verify " + kSample + " --port " + board.board().slavePath().string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head + "Сравнение\nУспешно\n");
}

TEST_F(Pic24CliTest, FailedRunsExitOneAndUsageErrorsTwo) {
  // The board's bootloader is larger than the one the file was built for.
  sim::Pic24SimBoard board({kFj64Ga002, 1, std::make_pair(0x0400u, 0x1FFFu), {}});
  const int port = board.Start();
  ASSERT_GT(port, 0);
  const std::string number = std::to_string(port);

  Result r = RunCorvane("verify " + kSample + " --port " + number);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Ошибка проверки, адрес 0x001400.\n\nВозможно, вы пытаетесь загрузить "
                       "прошивку QL5 на плату с бутлоадером QL6\n"),
            std::string::npos)
      << r.out;

  struct Case {
    const char* arguments;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"write /nonexistent.hex --port 1", 1, "Ошибка чтения файла\n"},
      {"write FILE --port 99", 1, "Не могу открыть порт COM99\n"},
      {"write FILE", 2, ""},
      {"verify FILE --port COMx", 2, ""},
      {"write FILE --port 1 --baud 0", 2, ""},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    if (const size_t at = arguments.find("FILE"); at != std::string::npos)
      arguments.replace(at, 4, kSample);
    SCOPED_TRACE(arguments);
    r = RunCorvane(arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace corvane
