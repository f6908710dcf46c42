// Several boards at once and the history of runs, as a technician meets them:
// `corvane write FILE -p A -p B -p C` against simulated boards, one of them
// pulled in the middle of the write, then the history file and
// `corvane history`. Each test keeps its history in a folder of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json_check.h"
#include "pic24_firmware.h"
#include "report/history.h"
#include "report/sha256.h"
#include "sim/pic24_sim.h"
#include "support/child_process.h"
#include "support/command_output.h"
#include "support/temp_dir.h"
#include "support/temp_port_map.h"
#include "support/terminal_child.h"
#include "support/tty_line.h"
#include "support/wait_for.h"

namespace corvane {
namespace {

using testing::ChildOptions;
using testing::ChildProcess;

constexpr uint16_t kFj64Ga002 = 0x0447;

sim::Pic24SimConfig Board() {
  return {kFj64Ga002, 1, std::nullopt, {}};
}

std::string Com(int port) {
  return "COM" + std::to_string(port);
}

// The line of text that starts with start, without its end; empty when none.
std::string LineStarting(const std::string& text, const std::string& start) {
  const size_t at = text.starts_with(start) ? 0 : text.find("\n" + start);
  if (at == std::string::npos) return {};
  const size_t from = at == 0 ? 0 : at + 1;
  return text.substr(from, text.find('\n', from) - from);
}

class FleetHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_STATE_HOME", state_.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }

  std::vector<HistoryEntry> History() const {
    return ReadHistory(state_.path() / "corvane-programmer" / "history.jsonl");
  }

  testing::TempPortMap map_;
  testing::TempDir state_{"corvane-state"};
  const std::string sample_ = testing::WriteFirmware(map_.dir());
};

TEST_F(FleetHistoryTest, ThreeBoardsAtOnceOneUnpluggedMidWrite) {
  sim::Pic24SimBoard single(Board()), first(Board()), second(Board());
  sim::Pic24SimConfig pulled = Board();
  // The identifier read and the erase take some 18 bytes, a block's write and
  // read-back some 275: the adapter goes in the middle of the writing.
  pulled.faults.unplugAfterBytes = 700;
  sim::Pic24SimBoard third(pulled);
  const int s = single.Start(), a = first.Start(), b = second.Start(), c = third.Start();
  ASSERT_TRUE(s > 0 && a > 0 && b > 0 && c > 0);

  ChildProcess one(testing::kCorvaneProgram, {"write", sample_, "-p", Com(s)},
                   {.errors = ChildOptions::Errors::kWithOutput});
  ASSERT_EQ(one.Finish(), 0) << one.output();

  // Both ways of naming several ports, mixed.
  ChildProcess three(testing::kCorvaneProgram,
                     {"write", sample_, "-p", Com(a) + "," + Com(b), "--port", Com(c)},
                     {.errors = ChildOptions::Errors::kApart});
  EXPECT_EQ(three.Finish(), 1);
  const std::string out = testing::WithoutStamps(three.output());
  const std::string errors = three.errors();
  for (const int port : {a, b}) {
    EXPECT_NE(out.find(Com(port) + " │ "), std::string::npos) << out;
    EXPECT_NE(errors.find(Com(port) + " Запись: 100%\n"), std::string::npos) << errors;
  }
  EXPECT_NE(errors.find(Com(c) + " │ "), std::string::npos) << errors;
  EXPECT_NE(errors.find("Нет связи"), std::string::npos) << errors;
  // The closing table: a row per board, and the one that failed named.
  for (const auto& [port, verdict] :
       {std::pair{a, "Успешно"}, std::pair{b, "Успешно"}, std::pair{c, "Ошибка"}}) {
    const size_t row = out.rfind("\n" + Com(port) + " ");
    ASSERT_NE(row, std::string::npos) << out;
    const std::string line = out.substr(row + 1, out.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find("PIC24FJ64GA002"), std::string::npos) << line;
    EXPECT_NE(line.find(verdict), std::string::npos) << line;
  }
  EXPECT_NE(out.find("Не выполнено на: " + Com(c) + "\n"), std::string::npos) << out;

  // Four lines, each naming the file by its digest.
  const std::vector<HistoryEntry> history = History();
  ASSERT_EQ(history.size(), 4u);
  const std::string digest = FileSha256(sample_);
  for (const HistoryEntry& entry : history) {
    EXPECT_EQ(entry.fileSha256, digest);
    EXPECT_EQ(entry.operation, "write");
    EXPECT_EQ(entry.program, "command");
    EXPECT_EQ(entry.chip, "PIC24FJ64GA002");
    const bool pulledOut = entry.portNumber == c;
    EXPECT_EQ(entry.verdict, pulledOut ? "failed" : "succeeded") << entry.portNumber;
    EXPECT_EQ(entry.error.empty(), !pulledOut) << entry.error;
    // A board pulled out mid-write has taken part of the file, never all of it.
    if (pulledOut)
      EXPECT_LT(entry.bytesWritten, history[0].bytesWritten);
    else
      EXPECT_GT(entry.bytesWritten, 0u);
  }
  EXPECT_EQ(history[0].portNumber, s);

  // The two others hold the file: compared at once, and told as one object.
  ChildProcess verify(testing::kCorvaneProgram,
                      {"verify", sample_, "-p", Com(a), "-p", Com(b), "--json"},
                      {.errors = ChildOptions::Errors::kApart});
  EXPECT_EQ(verify.Finish(), 0) << verify.errors();
  const std::string json = verify.output();
  EXPECT_TRUE(
      json.starts_with("{\"command\": \"verify\", \"verdict\": \"succeeded\", \"exitCode\": 0"))
      << json;
  const size_t boards = json.find(", \"boards\": [{\"command\": \"verify\"");
  EXPECT_NE(boards, std::string::npos) << json;
  EXPECT_NE(json.find("\"port\": \"" + Com(b) + "\"", boards), std::string::npos) << json;
  EXPECT_EQ(json.find('\n'), json.size() - 1) << json;
}

// Ctrl-C while three boards are at different points: one in the middle of
// the write, one not yet identified, one that already failed on its own. The
// command stops the two that run, gives every port back as it found it, and
// says of each board what is true of it, in its end line, in the closing
// table and in the history; the exit status is that of the interrupt. The
// serial trace (-v) comes, like every other line, under its board's port.
TEST_F(FleetHistoryTest, InterruptStopsEveryBoardAndSaysWhatEachHolds) {
  sim::Pic24SimConfig midWrite = Board();
  // The identifier, the erase, the first two rows written and read back; the
  // write of the last row gets no answer, nor does anything after it.
  midWrite.faults.silentAfter = testing::kFramesBeforeLastRow;
  sim::Pic24SimConfig unanswered = Board();
  unanswered.faults.silentAfter = 0;
  sim::Pic24SimConfig pulled = Board();
  pulled.faults.unplugAfterBytes = 0;
  sim::Pic24SimBoard writing(midWrite), silent(unanswered), gone(pulled);
  const int w = writing.Start(), s = silent.Start(), g = gone.Start();
  ASSERT_TRUE(w > 0 && s > 0 && g > 0);
  const std::vector<std::string> devices = {writing.board().slavePath().string(),
                                            silent.board().slavePath().string()};
  std::vector<termios> before;
  for (const std::string& device : devices) {
    ASSERT_TRUE(testing::MakeCooked(device)) << device;
    before.push_back(*testing::LineOf(device));
  }

  ChildProcess run(testing::kCorvaneProgram,
                   {"write", sample_, "-v", "-p", Com(w), "-p", Com(s), "-p", Com(g)},
                   {.errors = ChildOptions::Errors::kWithOutput});
  // The board that was pulled has failed; the other two wait for an answer.
  ASSERT_TRUE(run.ReadUntil(Com(g) + " │ Итог: ")) << run.output();
  ASSERT_TRUE(testing::WaitFor([&] {
    return writing.engine().framesReceived() > testing::kFramesBeforeLastRow &&
           silent.engine().framesReceived() > 0;
  })) << run.output();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Finish(), 130) << run.output();
  const std::string out = testing::WithoutStamps(run.output());

  // Each board's end line.
  EXPECT_NE(out.find(Com(w) + " │ Запись прервана. Память платы может быть стёрта или "
                              "записана наполовину: запишите файл снова.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(Com(s) + " │ Запись прервана до стирания. Память платы не изменялась.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(LineStarting(out, Com(g) + " │ Итог: "),
            Com(g) + " │ Итог: запись не выполнена. Память платы не изменялась.")
      << out;
  // The closing table.
  const std::pair<int, std::string> verdicts[] = {{w, "Прервано: память может быть стёрта"},
                                                  {s, "Прервано: память не изменялась"},
                                                  {g, "Ошибка"}};
  for (const auto& [port, verdict] : verdicts) {
    const std::string row = LineStarting(out, Com(port) + "  ");
    EXPECT_NE(row.find(verdict), std::string::npos) << out;
  }
  EXPECT_NE(out.find("Не выполнено на: " + Com(w) + ", " + Com(s) + ", " + Com(g) + "\n"),
            std::string::npos)
      << out;
  // Every line but the table's header and its last names its board, the
  // trace's too.
  std::istringstream lines(out);
  size_t traced[3] = {0, 0, 0};
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Порт ") || line.starts_with("Не выполнено на: ")) continue;
    const int ports[] = {w, s, g};
    bool named = false;
    for (int i = 0; i < 3; ++i) {
      if (!line.starts_with(Com(ports[i]) + " ")) continue;
      named = true;
      if (line.find(" >> ") != std::string::npos) ++traced[i];
    }
    EXPECT_TRUE(named) << line;
  }
  for (const size_t count : traced)
    EXPECT_GT(count, 0u) << out;

  // Each port was closed and given back as it was found.
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::optional<termios> after = testing::LineOf(devices[i]);
    ASSERT_TRUE(after) << devices[i];
    EXPECT_TRUE(testing::SameLine(before[i], *after)) << devices[i];
  }

  // A line each in the history, as the table has it.
  std::vector<HistoryEntry> history = History();
  ASSERT_EQ(history.size(), 3u);
  for (const HistoryEntry& entry : history) {
    SCOPED_TRACE(entry.portNumber);
    EXPECT_EQ(entry.verdict, entry.portNumber == g ? "failed" : "stopped");
    EXPECT_EQ(entry.chip, entry.portNumber == w ? "PIC24FJ64GA002" : "");
    EXPECT_EQ(entry.fileSha256, FileSha256(sample_));
    // The rows written and read back before the stop; none elsewhere.
    EXPECT_EQ(entry.bytesWritten, entry.portNumber == w ? 512u : 0u);
  }
}

TEST_F(FleetHistoryTest, PortsAreRefusedBeforeAnyRun) {
  sim::Pic24SimBoard board(Board()), other(Board());
  const int port = board.Start(), otherPort = other.Start();
  ASSERT_GT(port, 0);
  ASSERT_GT(otherPort, 0);
  for (const std::string& ports : {Com(port) + "," + Com(port), Com(port) + ",COMX"}) {
    ChildProcess run(testing::kCorvaneProgram, {"write", sample_, "-p", ports},
                     {.errors = ChildOptions::Errors::kWithOutput});
    EXPECT_EQ(run.Finish(), 2) << ports << ": " << run.output();
  }
  // One port before the command and another after it: whether the second was
  // to replace the first or to join it is not known, so neither board is
  // written.
  ChildProcess sides(testing::kCorvaneProgram,
                     {"-p", Com(port), "write", sample_, "-p", Com(otherPort)},
                     {.errors = ChildOptions::Errors::kWithOutput});
  EXPECT_EQ(sides.Finish(), 2) << sides.output();
  EXPECT_NE(sides.output().find("Параметр -p указан и до команды, и после неё"), std::string::npos)
      << sides.output();
  board.Stop();
  other.Stop();
  EXPECT_EQ(board.engine().framesReceived(), 0u);
  EXPECT_EQ(other.engine().framesReceived(), 0u);
  EXPECT_TRUE(History().empty());
}

// A FIFO named as the firmware file: refused at once, without waiting for a
// writer, and the refusal recorded (without a digest of the file).
TEST_F(FleetHistoryTest, AFifoForTheFileIsRefusedWithoutWaiting) {
  sim::Pic24SimBoard board(Board());
  const int port = board.Start();
  ASSERT_GT(port, 0);
  const std::string fifo = (state_.path() / "fifo.hex").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* command : {"verify", "write"}) {
    ChildProcess run(testing::kCorvaneProgram, {command, fifo, "-p", Com(port)},
                     {.errors = ChildOptions::Errors::kWithOutput});
    EXPECT_EQ(run.Finish(), 1) << command << ": " << run.output();
    EXPECT_NE(run.output().find(fifo + ": это не обычный файл"), std::string::npos) << run.output();
  }
  board.Stop();
  EXPECT_EQ(board.engine().framesReceived(), 0u);
  const std::vector<HistoryEntry> history = History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].fileSha256, "");
}

TEST_F(FleetHistoryTest, AHistoryThatCannotBeWrittenCostsAWarningNotTheRun) {
  sim::Pic24SimBoard board(Board());
  const int port = board.Start();
  ASSERT_GT(port, 0);
  const std::string blocker = state_.Write("blocker", "a file where the folder should be");
  setenv("XDG_STATE_HOME", blocker.c_str(), 1);
  ChildProcess run(testing::kCorvaneProgram, {"write", sample_, "-p", Com(port)},
                   {.errors = ChildOptions::Errors::kApart});
  EXPECT_EQ(run.Finish(), 0) << run.errors();
  EXPECT_NE(run.errors().find("Не удалось дописать журнал работ " + blocker), std::string::npos)
      << run.errors();
}

// An erase the user did not confirm is cancelled, not failed: in the closing
// line, the JSON object, the history and its table. The history names the
// device behind the port's link, and --port finds the runs by it as by the
// port's name or number.
TEST_F(FleetHistoryTest, ADeclinedEraseIsCancelledAndRunsAreFoundByTheirDevice) {
  sim::Pic24SimBoard board(Board());
  const int port = board.Start();
  ASSERT_GT(port, 0);
  const std::string device = std::filesystem::canonical(board.board().slavePath()).string();

  // No terminal to ask: the answer is no.
  ChildProcess erase(testing::kCorvaneProgram,
                     {"erase", "--target", "pic24", "-p", Com(port), "--json"},
                     {.errors = ChildOptions::Errors::kApart});
  EXPECT_EQ(erase.Finish(), 1) << erase.errors();
  EXPECT_NE(erase.errors().find("Отменено: нет подтверждения, плата не изменялась."),
            std::string::npos)
      << erase.errors();
  EXPECT_NE(erase.output().find("\"verdict\": \"cancelled\""), std::string::npos) << erase.output();
  EXPECT_NE(erase.output().find("\"device\": \"" + device + "\""), std::string::npos)
      << erase.output();
  ChildProcess write(testing::kCorvaneProgram, {"write", sample_, "-p", Com(port)});
  ASSERT_EQ(write.Finish(), 0) << write.output();

  const std::vector<HistoryEntry> history = History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].verdict, "cancelled");
  EXPECT_EQ(history[1].verdict, "succeeded");
  for (const HistoryEntry& entry : history)
    EXPECT_EQ(entry.device, device);

  for (const std::string& given : {device, Com(port), std::to_string(port)}) {
    ChildProcess shown(testing::kCorvaneProgram, {"history", "--port", given});
    ASSERT_EQ(shown.Finish(), 0) << shown.output();
    const std::string& out = shown.output();
    EXPECT_NE(out.find("Отменено"), std::string::npos) << given << "\n" << out;
    EXPECT_NE(out.find("Успешно"), std::string::npos) << given << "\n" << out;
    EXPECT_EQ(out.find("Ошибка  "), std::string::npos) << out;
  }
  ChildProcess elsewhere(testing::kCorvaneProgram, {"history", "--port", "/dev/null"});
  ASSERT_EQ(elsewhere.Finish(), 0);
  EXPECT_EQ(elsewhere.output().find("Успешно"), std::string::npos) << elsewhere.output();
}

// A FIFO in place of the history file: the run ends with a warning, and
// `corvane history` says why it shows nothing; neither waits for a reader.
TEST_F(FleetHistoryTest, AFifoInPlaceOfTheHistoryHoldsNothing) {
  const std::filesystem::path file = state_.path() / "corvane-programmer" / "history.jsonl";
  std::filesystem::create_directories(file.parent_path());
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  sim::Pic24SimBoard board(Board());
  const int port = board.Start();
  ASSERT_GT(port, 0);
  ChildProcess write(testing::kCorvaneProgram, {"write", sample_, "-p", Com(port)},
                     {.errors = ChildOptions::Errors::kApart});
  EXPECT_EQ(write.Finish(), 0) << write.errors();
  EXPECT_NE(write.errors().find("Не удалось дописать журнал работ"), std::string::npos)
      << write.errors();
  EXPECT_NE(write.errors().find("не обычный файл"), std::string::npos) << write.errors();
  for (const char* json : {"", "--json"}) {
    std::vector<std::string> args = {"history"};
    if (*json != '\0') args.push_back(json);
    ChildProcess shown(testing::kCorvaneProgram, args, {.errors = ChildOptions::Errors::kApart});
    EXPECT_EQ(shown.Finish(), 1) << shown.errors();
    EXPECT_NE(shown.errors().find("не обычный файл"), std::string::npos) << shown.errors();
  }
}

// Lines as another program or a hand may leave them: a file name in CP1251,
// a time past any number, a lone surrogate, an escape sequence. `history
// --json` is JSON all the same, and the table sends no control character.
TEST_F(FleetHistoryTest, HistoryOutputIsSafeWhateverTheFileHolds) {
  const std::filesystem::path file = state_.path() / "corvane-programmer" / "history.jsonl";
  std::filesystem::create_directories(file.parent_path());
  const std::string start =
      R"({"time":"2026-12-16T17:49:05+03:00","program":"command","version":"1.0.0",)"
      R"("operation":"write","port":"COM4","device":"/dev/ttyUSB0","verdict":"failed",)";
  std::ofstream(file, std::ios::binary)
      << start << "\"file\":\"/tmp/\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.hex\",\"seconds\":1}\n"
      << start << R"("seconds":1e999,"error":"a\ud800"})"
      << "\n"
      << start << R"("seconds":2,"error":"\u001b[2J\u009b31m"})"
      << "\n";
  ChildProcess json(testing::kCorvaneProgram, {"history", "--json"});
  ASSERT_EQ(json.Finish(), 0);
  const std::optional<testing::Json> parsed = testing::JsonReader::Parse(json.output());
  ASSERT_TRUE(parsed) << json.output();
  EXPECT_EQ(parsed->items.size(), 3u);
  EXPECT_EQ(json.output().find("inf"), std::string::npos) << json.output();
  ChildProcess table(testing::kCorvaneProgram, {"history"});
  ASSERT_EQ(table.Finish(), 0);
  EXPECT_EQ(table.output().find('\x1b'), std::string::npos) << table.output();
  EXPECT_EQ(table.output().find("\xC2\x9B"), std::string::npos) << table.output();
  EXPECT_NE(table.output().find("\\x1b[2J"), std::string::npos) << table.output();
}

// On a terminal the table takes the terminal's width, however long the
// paths and errors; a long path keeps its end.
TEST_F(FleetHistoryTest, HistoryTableFitsTheTerminal) {
  const std::filesystem::path file = state_.path() / "corvane-programmer" / "history.jsonl";
  std::filesystem::create_directories(file.parent_path());
  HistoryEntry entry;
  entry.time = "2026-12-16T17:49:05+03:00";
  entry.program = "command";
  entry.operation = "write";
  entry.file = "/home/technician/customer-boards/2026/december/firmware/release/app-3.2.7.hex";
  entry.portNumber = 14;
  entry.device = "/dev/ttyUSB0";
  entry.chip = "STM32F10x Medium density";
  entry.verdict = "failed";
  entry.error = "Плата не ответила на запрос: проверьте питание, кабель, BOOT0 и скорость";
  std::ofstream(file) << HistoryLine(entry) << "\n";
  for (const unsigned short columns : {80, 100}) {
    testing::TerminalChild shown(testing::kCorvaneProgram, {"history"}, false, columns);
    ASSERT_TRUE(shown.started());
    EXPECT_EQ(shown.Finish(), 0) << shown.output();
    const std::string& out = shown.output();
    EXPECT_NE(out.find("…"), std::string::npos) << out;
    EXPECT_NE(out.find("app-3.2.7.hex"), std::string::npos) << out;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = out.substr(at, end - at);
      if (line.ends_with('\r')) line.pop_back();
      const auto width = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      });
      EXPECT_LE(width, columns) << line;
    }
  }
}

TEST_F(FleetHistoryTest, HistoryCommandShowsTheLastRunsOfAPortOrFile) {
  const std::filesystem::path file = state_.path() / "corvane-programmer" / "history.jsonl";
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file);
    for (int i = 0; i < 5; ++i) {
      HistoryEntry entry;
      entry.time = "2026-12-0" + std::to_string(i + 1) + "T10:00:00+03:00";
      entry.program = i == 4 ? "desktop" : "command";
      entry.operation = i == 4 ? "verify" : "write";
      entry.file = i % 2 == 0 ? "/boards/a.hex" : "/boards/b.hex";
      entry.fileSha256 = std::string(64, i % 2 == 0 ? 'a' : 'b');
      entry.portNumber = 4 + i % 2;
      entry.verdict = i == 2 ? "failed" : "succeeded";
      out << HistoryLine(entry) << "\n";
      if (i == 1) out << "{\"time\":\"torn\n";  // a line cut short is passed over
    }
  }
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> days;  // the rows shown, by day of the month, in order
  };
  const Case cases[] = {
      {{}, {"01", "02", "03", "04", "05"}},
      {{"-n", "2"}, {"04", "05"}},
      {{"--port", "COM5"}, {"02", "04"}},
      {{"-p", "4", "-n", "1"}, {"05"}},
      {{"--file", "a.hex"}, {"01", "03", "05"}},
      {{"--file", "/boards/b.hex", "--port", "COM4"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"history"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess run(testing::kCorvaneProgram, args, {.errors = ChildOptions::Errors::kApart});
    ASSERT_EQ(run.Finish(), 0) << run.errors();
    std::vector<std::string> days;
    const std::string& out = run.output();
    for (size_t at = out.find("2026-12-"); at != std::string::npos;
         at = out.find("2026-12-", at + 1))
      days.push_back(out.substr(at + 8, 2));
    EXPECT_EQ(days, c.days) << out;
  }
  ChildProcess json(testing::kCorvaneProgram, {"history", "--json", "-n", "1"});
  ASSERT_EQ(json.Finish(), 0);
  EXPECT_EQ(json.output().substr(0, 5), "[\n  {");
  EXPECT_NE(json.output().find("\"program\":\"desktop\""), std::string::npos) << json.output();
}

}  // namespace
}  // namespace corvane
