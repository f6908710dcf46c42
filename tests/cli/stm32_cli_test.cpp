// `corvane write` on STM32 boards as a technician runs it, against the
// simulated bootloader served from this process: the go options, what the
// command says when it is interrupted once the board has begun to change, a
// stop at the unprotect question, and a second stop request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../stm32/stm32_sim_fixture.h"
#include "pic24_firmware.h"
#include "sim/pic24_sim.h"
#include "sim/stm32_sim.h"
#include "support/child_process.h"
#include "support/command_output.h"
#include "support/temp_port_map.h"
#include "support/terminal_child.h"
#include "support/tty_line.h"
#include "support/wait_for.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::Stm32SimOnPty;
using testing::WaitFor;

const std::string kApp = std::string(CORVANE_SOURCE_DIR) + "/samples/stm32_app.hex";
constexpr uint32_t kAppVectors = 0x08000400;  // its lowest address; its start record is 0x080004C1

using Args = std::vector<std::string>;

// `corvane write` of the sample application to a port, with options after.
Args WriteApp(int port, const Args& options) {
  Args args = {"write", kApp, "-p", std::to_string(port)};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

struct Result {
  int status;
  std::string output;  // standard output and error together
};

Result RunCorvane(const Args& args) {
  testing::ChildProcess corvane(
      testing::kCorvaneProgram, args,
      {.input = "", .errors = testing::ChildOptions::Errors::kWithOutput});
  const int status = corvane.Finish();
  return {status, corvane.output()};
}

TEST(Stm32Cli, GoStartsAtTheVectorTableAndGoAddressIsUsedAsGivenOrRefused) {
  struct Case {
    Args options;
    int status;
    std::optional<uint32_t> startedAt;
    bool erased;  // the run got as far as erasing
  } const cases[] = {
      {{"--go"}, 0, kAppVectors, true},
      {{"--go", "--go-address", "0x08000000"}, 0, 0x08000000, true},
      // No code starts there: refused before the board changes, never replaced.
      {{"--go", "--go-address", "FFFFFFFF"}, 1, std::nullopt, false},
      {{"--go-address", "0x08000400"}, 2, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    Stm32SimOnPty chip({});
    ASSERT_GT(chip.port(), 0);
    const Result r = RunCorvane(WriteApp(chip.port(), c.options));
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(chip.engine().startedAt(), c.startedAt);
    EXPECT_EQ(chip.engine().MemoryByte(0x08000400) != sim::Stm32SimPatternByte(0x08000400),
              c.erased)
        << r.output;
    if (c.status == 2) {
      EXPECT_FALSE(chip.engine().synchronised()) << "nothing was sent";
    }
  }
}

// Ctrl-C while an erase (or Readout Unprotect, which erases) is under way: the
// run stops at its next safe point, and its last line says that the board may
// be erased, never that it did not change.
TEST(Stm32Cli, InterruptOnceAnEraseWentOutSaysTheBoardMayBeErased) {
  testing::TempPortMap map;  // the PIC24F board's; each STM32 chip has its own
  const std::string kSaysErased =
      "Запись прервана. Память платы может быть стёрта или записана наполовину: запишите файл "
      "снова.";
  struct Case {
    const char* name;
    sim::Stm32SimConfig config;
    Args options;
  };
  sim::Stm32SimConfig slowPages;
  slowPages.pageEraseTime = 1500ms;
  sim::Stm32SimConfig slowMass;
  slowMass.massEraseTime = 1500ms;
  sim::Stm32SimConfig protectedChip = slowMass;
  protectedChip.readProtected = true;
  const Case cases[] = {
      {"page erase", slowPages, {}},
      {"mass erase", slowMass, {"--mass-erase"}},
      {"Readout Unprotect", protectedChip, {"--unprotect", "--yes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stm32SimOnPty chip(c.config);
    ASSERT_GT(chip.port(), 0);
    testing::ChildProcess write(
        testing::kCorvaneProgram, WriteApp(chip.port(), c.options),
        {.input = "", .errors = testing::ChildOptions::Errors::kWithOutput});
    // The chip is busy erasing for a while once it has the request.
    ASSERT_TRUE(WaitFor([&] { return chip.engine().slowWorkCount() > 0; }));
    write.Signal(SIGINT);
    EXPECT_EQ(write.Finish(), 130) << write.output();
    EXPECT_EQ(testing::LastLine(write.output()), kSaysErased) << write.output();
    EXPECT_EQ(write.output().find("не изменялась"), std::string::npos) << write.output();
  }

  // A PIC24F board that erases without answering: the stop comes before the
  // erase request is sent again.
  sim::Pic24SimConfig silent{0x0447, 1, std::nullopt, {}};
  silent.faults.silentAfter = 1;  // answers the device ID, then nothing
  sim::Pic24SimBoard board(silent);
  const int port = board.Start();
  ASSERT_GT(port, 0);
  testing::ChildProcess write(
      testing::kCorvaneProgram,
      {"write", testing::WriteFirmware(map.dir()), "-p", std::to_string(port)},
      {.input = "", .errors = testing::ChildOptions::Errors::kWithOutput});
  ASSERT_TRUE(WaitFor([&] { return board.engine().framesReceived() >= 2; }));
  write.Signal(SIGINT);
  EXPECT_EQ(write.Finish(), 130) << write.output();
  EXPECT_EQ(testing::LastLine(write.output()), kSaysErased) << write.output();
  EXPECT_EQ(write.output().find("не изменялась"), std::string::npos) << write.output();
}

// A board that does not answer as the one the file is for: after the run's own
// line come what answered instead and what to check, and the command's summary
// says the board did not change.
TEST(Stm32Cli, ABoardThatDoesNotAnswerGetsAdviceOnWhatToCheck) {
  testing::TempPortMap map;  // the PIC24F board's; the STM32 chip has its own
  const std::string kUnchanged = "Итог: запись не выполнена. Память платы не изменялась.";

  // PIC24F frames to an STM32 bootloader an earlier session left listening: it
  // refuses each of them.
  sim::Stm32SimConfig listening;
  listening.listening = true;
  Stm32SimOnPty chip(listening);
  ASSERT_GT(chip.port(), 0);
  const std::string stm32Port = "COM" + std::to_string(chip.port());
  Result r = RunCorvane({"write", testing::WriteFirmware(map.dir()), "-p", stm32Port});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(testing::InOrder(
      r.output, {"Ошибка чтения DeviceID\n", "Ответил не бутлоадер PIC24F: пришли байты ACK/NACK",
                 "Проверьте: к порту " + stm32Port + " (",
                 "(сбросьте её в бутлоадер PIC24F); бутлоадер работает на "
                 "скорости 57600\n"}))
      << r.output;
  EXPECT_EQ(testing::LastLine(r.output), kUnchanged) << r.output;

  // STM32 requests to a PIC24F bootloader, which does not answer them at all.
  sim::Pic24SimBoard board({0x0447, 1, std::nullopt, {}});
  const int port = board.Start();
  ASSERT_GT(port, 0);
  r = RunCorvane(WriteApp(port, {}));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(testing::InOrder(r.output,
                               {"Ошибка команды\n", "Проверьте: к порту COM" + std::to_string(port),
                                "микросхема STM32 в загрузчике (BOOT0 в 1, затем сброс)"}))
      << r.output;
  EXPECT_EQ(r.output.find("Ответил не"), std::string::npos) << "silence is no answer";
  EXPECT_EQ(testing::LastLine(r.output), kUnchanged) << r.output;
}

// A write that fails its verification part way says how much of the file the
// board holds, the number agreeing with its noun.
TEST(Stm32Cli, AFailedVerificationCountsTheFileBytesTheBoardHolds) {
  testing::TempPortMap map;  // a folder for the file
  sim::Stm32SimConfig stuck;
  stuck.faults.stuckCell = 0x08000500;
  Stm32SimOnPty chip(stuck);
  ASSERT_GT(chip.port(), 0);
  // Three bytes in one block, then one in the next, at the cell that keeps its value.
  const std::string file = (map.dir() / "two_blocks.hex").string();
  std::ofstream(file) << ":020000040800F2\n:03040000AABBCCC8\n:01050000DD1D\n:00000001FF\n";
  const Result r = RunCorvane({"write", file, "-p", std::to_string(chip.port())});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(testing::LastLine(r.output),
            "Итог: STM32F10x Medium density, запись не завершена: записано и проверено 3 байта "
            "из 4. Память платы может быть стёрта или записана наполовину: запишите файл снова.")
      << r.output;
}

// Ctrl-C at the unprotect question is a no: nothing goes to the chip, a "y"
// typed after it is not taken, and the run ends with its one stop line.
TEST(Stm32Cli, StopAtTheUnprotectQuestionIsANo) {
  sim::Stm32SimConfig config;
  config.readProtected = true;
  Stm32SimOnPty chip(config);
  ASSERT_GT(chip.port(), 0);
  testing::TerminalChild write(testing::kCorvaneProgram, WriteApp(chip.port(), {"--unprotect"}));
  ASSERT_TRUE(write.started());
  ASSERT_TRUE(write.ReadUntil("[y/N] ")) << write.output();
  write.Type("\x03");
  write.Type("y\n");
  EXPECT_EQ(write.Finish(), 130) << write.output();
  EXPECT_TRUE(chip.engine().readProtected()) << "unprotected: " << write.output();
  EXPECT_EQ(write.output().find("Снятие защиты"), std::string::npos) << write.output();
  EXPECT_EQ(write.output().find("нет подтверждения"), std::string::npos) << write.output();
  const std::string said = "Запись прервана до стирания. Память платы не изменялась.";
  const size_t at = write.output().find(said);
  EXPECT_NE(at, std::string::npos) << write.output();
  EXPECT_EQ(write.output().find(said, at + 1), std::string::npos) << write.output();
}

// Whether a signal still waits to be taken by the process (Linux).
bool SignalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ULL << (signal - 1);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
  }
  return false;
}

// A second stop request, of whatever kind, ends the command at once, while the
// chip is still busy with an erase far longer than the test waits, and the
// port's line is given back as the command found it (a terminal's settings
// here, not the raw line it used).
TEST(Stm32Cli, SecondStopRequestEndsAtOnceAndGivesThePortBack) {
  const std::pair<int, int> cases[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGHUP}, {SIGINT, SIGINT}};
  for (const auto& pair : cases) {
    // Plain names: a lambda below takes them (clang 14 does not capture structured bindings).
    const int first = pair.first, second = pair.second;
    SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
    sim::Stm32SimConfig config;
    config.massEraseTime = 30min;
    Stm32SimOnPty chip(config);
    ASSERT_GT(chip.port(), 0);
    const std::string device = chip.board().slavePath().string();
    ASSERT_TRUE(testing::MakeCooked(device));
    const std::optional<termios> before = testing::LineOf(device);
    ASSERT_TRUE(before);

    testing::ChildProcess write(
        testing::kCorvaneProgram, WriteApp(chip.port(), {"--mass-erase"}),
        {.input = "", .errors = testing::ChildOptions::Errors::kWithOutput});
    ASSERT_TRUE(WaitFor([&] { return chip.engine().slowWorkCount() > 0; })) << write.output();
    write.Signal(first);
    // Taken before the second is sent: two of a kind pending at once are one.
    ASSERT_TRUE(WaitFor([&] { return !SignalPending(write.pid(), first); }));
    write.Signal(second);
    EXPECT_EQ(write.Finish(), -1) << write.output();
    EXPECT_EQ(write.endSignal(), second) << write.output();
    const std::optional<termios> after = testing::LineOf(device);
    ASSERT_TRUE(after);
    EXPECT_TRUE(testing::SameLine(*before, *after)) << "the port was left as the command set it";
  }
}

}  // namespace
}  // namespace corvane
