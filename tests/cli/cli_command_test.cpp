// `corvane` as a technician or a production script runs it, against simulated
// boards: the options, which stream says what, the JSON object, and Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/v20_sim_fixture.h"
#include "image/hex_text.h"
#include "json_check.h"
#include "pic24_firmware.h"
#include "sim/pic24_sim.h"
#include "support/child_process.h"
#include "support/command_output.h"
#include "support/temp_port_map.h"
#include "support/tty_line.h"
#include "support/wait_for.h"

namespace corvane {
namespace {

using testing::WithoutStamps;
using testing::Words;
using testing::WriteFirmware;

using namespace std::chrono_literals;

constexpr uint16_t kFj64Ga002 = 0x0447;

struct Result {
  int status;
  std::string out;  // standard output, without the time stamps
  std::string err;  // standard error, likewise
};

Result RunCorvane(const std::string& arguments) {
  testing::ChildProcess corvane(testing::kCorvaneProgram, Words(arguments),
                                {.errors = testing::ChildOptions::Errors::kApart});
  const int status = corvane.Finish();
  return {status, WithoutStamps(corvane.output()), WithoutStamps(corvane.errors())};
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class CorvaneCommand : public ::testing::Test {
 protected:
  // FILE in arguments stands for the sample firmware, PORT for the board's port.
  Result Run(const std::string& arguments) {
    return RunCorvane(Replaced(Replaced(arguments, "FILE", kSample), "PORT", port_));
  }
  void StartBoard(uint32_t pace = 0) {
    const int number = board_.Start(pace);
    ASSERT_GT(number, 0);
    port_ = "COM" + std::to_string(number);
  }

  testing::TempPortMap map_;
  const std::string kSample = WriteFirmware(map_.dir());
  sim::Pic24SimBoard board_{{kFj64Ga002, 1, std::nullopt, {}}};
  std::string port_ = "COM1";
};

TEST_F(CorvaneCommand, OptionsParseAsDocumented) {
  struct Case {
    const char* arguments;
    int status;
    const char* out;  // text standard output must hold ("" : anything)
    const char* err;  // likewise standard error
  };
  const Case cases[] = {
      {"help", 0, "Команды:\n  info", ""},
      {"help write", 0, "-p,--port", ""},
      {"write --help", 0, "ПАРАМЕТРЫ", ""},
      {"", 2, "", "Использование: corvane КОМАНДА"},
      {"frob", 2, "", "Неизвестная команда: frob\n\nИспользование"},
      {"sim", 2, "", "Использование: corvane sim КОМАНДА"},
      {"write FILE -p COMx", 2, "", "Неправильное имя порта COMx"},
      {"write FILE -p 1 -b 0", 2, "", "Неверное значение параметра --baud: 0\n"},
      {"write FILE -p 1 -b x", 2, "", "Неверное значение параметра --baud: x\n"},
      {"write", 2, "", "Не указан обязательный параметр FILE\n"},
      {"write FILE -p", 2, "", "Не указано значение параметра --port\n"},
      {"verify FILE --port 1 --baud 9600 --frob", 2, "",
       "Неизвестный параметр --frob; список параметров: corvane verify --help\n"},
      {"wifi -p 1 --interface pppos --json -q --frob", 2, "", "Неизвестный параметр --frob;"},
      // An unknown option by name, with the nearest known one: a typo, a case
      // slip, a prefix, another command's option.
      {"write --prot 3 FILE", 2, "",
       "Неизвестный параметр --prot; возможно, имелся в виду --port\n"},
      {"write FILE -P 1", 2, "", "Неизвестный параметр -P; возможно, имелся в виду -p\n"},
      {"write FILE -p 1 --mass", 2, "",
       "Неизвестный параметр --mass; возможно, имелся в виду --mass-erase\n"},
      {"sim pic24 --devise x", 2, "",
       "Неизвестный параметр --devise; возможно, имелся в виду --device\n"},
      {"write FILE -p 1 --trickle", 2, "",
       "Неизвестный параметр --trickle для corvane write: он есть у команды corvane sim stm32\n"},
      {"write FILE FILE -p 1", 2, "", "Лишние параметры: "},
      // An option with a value on both sides of the command, in any spelling.
      {"-p 3 write FILE -p 4", 2, "",
       "Параметр -p указан и до команды, и после неё: укажите его в одном месте (несколько плат: "
       "-p 3 -p 4)\n"},
      {"--port=3 write FILE --port 4", 2, "", "Параметр --port указан и до команды, и после неё"},
      {"-b 9600 verify FILE -p 1 -b9600", 2, "",
       "Параметр -b указан и до команды, и после неё: "
       "укажите его в одном месте\n"},
      // Quiet and verbose at once.
      {"write FILE -p 1 -v -q", 2, "", "Параметры --quiet и --verbose нельзя указывать вместе\n"},
      {"wifi -p 1 --interface pppos -q -vv", 2, "", "Параметры --quiet и --verbose нельзя"},
      {"wifi -p 1 --interface rsgate --ssid a --key-file /nonexistent/key", 2, "",
       "Не могу прочитать файл ключа /nonexistent/key: Нет такого файла или каталога\n"},
      {"sim", 2, "", "Справка по команде: corvane sim КОМАНДА --help\n"},
      // A run that fails: its error on standard error, nothing on standard output.
      {"write FILE -p 99", 1, "", "Не могу открыть порт COM99\n"},
      {"verify FILE -q --port 99 -b 9600", 1, "", "Не могу открыть порт COM99\n"},
      {"info FILE", 0, "Файл прошивки PIC24F\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status == 1) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// The parser's own words never reach the user: the headings are Russian, and
// an option's placeholder says what goes there, not the parser's type.
TEST_F(CorvaneCommand, HelpSpeaksNoEnglishAndShowsPlaceholders) {
  for (const char* command : {"write", "verify", "info", "read", "erase", "wifi", "ports",
                              "history", "sim pic24", "sim stm32", "sim v20"}) {
    SCOPED_TRACE(command);
    const Result r = Run(std::string(command) + " --help");
    EXPECT_EQ(r.status, 0);
    for (const char* tag : {" TEXT", " INT", " UINT", " FLOAT", " in [", "REQUIRED", "Options",
                            "ТЕКСТ", "ЧИСЛО", "Исключает", "Требует", "FILE ОБЯЗАТЕЛЬНО"})
      EXPECT_EQ(r.out.find(tag), std::string::npos) << tag << "\n" << r.out;
  }
  const std::string write = Run("write --help").out;
  for (const char* line : {"\n  FILE  ", "\n  -p,--port PORT  ", "\n  -b,--baud BAUD  ",
                           "\n  --address ADDRESS  ", "\n  --boot LINES  ", "\n  -q,--quiet  "})
    EXPECT_NE(write.find(line), std::string::npos) << line << "\n" << write;
  EXPECT_NE(Run("wifi --help").out.find("\n  --interface rsgate|pppos ОБЯЗАТЕЛЬНО\n"),
            std::string::npos);
  EXPECT_NE(Run("sim pic24 --help").out.find("\n  --fault FAULT ...  "), std::string::npos);
}

// Results on standard output; warnings and the progress on standard error, a
// plain line every tenth when that is not a terminal; the summary last.
TEST_F(CorvaneCommand, WriteSplitsItsOutputAndClosesWithASummary) {
  StartBoard();
  Result r = Run("write FILE -p PORT");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.rfind("Итог")),
            "Порт " + port_ +
                ", скорость 57600\nPIC24FJ64GA002\nСтирание...\nУспешно\nЗапись\n"
                "Успешно\n");
  EXPECT_NE(r.out.find("\nИтог: PIC24FJ64GA002, записано 768 байт, проверено 768 байт за "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" байт/с)\n"), std::string::npos) << r.out;
  // The warning, then the plain progress lines of two stages (erase, then write
  // and compare), each from 0 % to 100 % and named.
  const std::string warning = "Файл содержит данные конфигурационной памяти!\n";
  ASSERT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
  std::istringstream lines(r.err.substr(warning.size()));
  std::vector<std::string> progress;
  for (std::string line; std::getline(lines, line);)
    progress.push_back(line);
  for (const char* line : {"Стирание: 0%", "Стирание: 100%", "Запись: 0%", "Запись: 100%"})
    EXPECT_EQ(std::count(progress.begin(), progress.end(), line), 1) << line << "\n" << r.err;
  for (const std::string& line : progress) {
    EXPECT_TRUE(line.starts_with("Стирание: ") || line.starts_with("Запись: ")) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "0%") << "every tenth: " << line;
  }

  // Quiet: the verdict alone.
  r = Run("verify FILE -q -p PORT");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Итог: PIC24FJ64GA002, проверено 768 байт за ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(r.err, "");
}

// Every failed write or verify ends with what was done and what the board may
// hold; a port that is not there points to the port list; a port that cannot be
// used fails (1) alike, whether named by number or by device.
TEST_F(CorvaneCommand, FailedRunsEndWithWhatTheBoardMayHold) {
  const std::string kUnchanged = "Память платы не изменялась.\n";
  const std::string kWriteAgain =
      ". Память платы может быть стёрта или записана наполовину: запишите файл снова.\n";
  const std::string kSeePorts = "Какие порты есть, покажет команда corvane ports\n";
  sim::Pic24SimFaults unplug;
  unplug.unplugAfterBytes = 700;  // in the middle of the last block's write
  struct Case {
    const char* name;
    std::string arguments;
    std::optional<sim::Pic24SimFaults> board;  // none: no board
    std::vector<std::string> err;              // in this order, the last one ending the output
  } const cases[] = {
      {"a verify that finds other data",
       "verify FILE -p PORT",
       sim::Pic24SimFaults{},
       {"Ошибка проверки, адрес 0x001400.",
        "Итог: PIC24FJ64GA002, проверка не пройдена: совпали 0 байт из 768. " + kUnchanged}},
      {"a link lost in the middle of a write",
       "write FILE -p PORT",
       unplug,
       {"Нет связи\nОшибка, адрес 0x00ab80.",
        "Итог: PIC24FJ64GA002, запись не завершена: записано и "
        "проверено 512 байт из 768" +
            kWriteAgain}},
      {"a port number with no port",
       "write FILE -p 99",
       std::nullopt,
       {"Не могу открыть порт COM99\nПорт не найден", kSeePorts,
        "Итог: запись не выполнена. " + kUnchanged}},
      {"a device that is missing",
       "verify FILE -p /dev/ttyCORVANE-none",
       std::nullopt,
       {"/dev/ttyCORVANE-none", kSeePorts, "Итог: проверка не выполнена. " + kUnchanged}},
      {"a device that is no serial port",
       "write FILE -p /dev/null",
       std::nullopt,
       {"Это не последовательный порт: /dev/null\n", "Итог: запись не выполнена. " + kUnchanged}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<sim::Pic24SimBoard> board;
    std::string arguments = c.arguments;
    if (c.board) {
      board.emplace(sim::Pic24SimConfig{kFj64Ga002, 1, std::nullopt, *c.board});
      const int number = board->Start();
      ASSERT_GT(number, 0);
      arguments = Replaced(arguments, "PORT", std::to_string(number));
    }
    const Result r = Run(arguments);
    EXPECT_EQ(r.status, 1) << r.err;
    size_t at = 0;
    for (const std::string& text : c.err) {
      at = r.err.find(text, at);
      ASSERT_NE(at, std::string::npos) << "no " << text << " in\n" << r.err;
    }
    EXPECT_EQ(at + c.err.back().size(), r.err.size()) << r.err;
    const bool pointsToPorts = r.err.find(kSeePorts) != std::string::npos;
    EXPECT_EQ(pointsToPorts, c.err.size() == 3) << r.err;
  }
}

TEST_F(CorvaneCommand, VerboseTracesEveryByteOnStandardError) {
  StartBoard();
  const Result r = Run("write FILE -v -p PORT");
  ASSERT_EQ(r.status, 0) << r.err;
  // Requests go out and replies come back, each on lines of its own.
  size_t sent = 0, received = 0;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 16 && line[2] == ':' && line[8] == '.') {
      sent += line.compare(13, 3, ">> ") == 0;
      received += line.compare(13, 3, "<< ") == 0;
      EXPECT_EQ(line.back(), '|') << line;
    }
  }
  EXPECT_GT(sent, 3u) << r.err;
  EXPECT_GT(received, 3u) << r.err;
  EXPECT_EQ(r.out.find(">> "), std::string::npos) << "the trace belongs on standard error";
}

TEST_F(CorvaneCommand, JsonIsOneObjectAScriptCanRead) {
  StartBoard();
  Result r = Run("write FILE -p PORT --json");
  ASSERT_EQ(r.status, 0) << r.err;
  auto json = testing::JsonReader::Parse(r.out);
  ASSERT_TRUE(json) << r.out;
  const testing::Json& o = *json;
  EXPECT_EQ(o["command"].text, "write");
  EXPECT_EQ(o["verdict"].text, "succeeded");
  EXPECT_EQ(o["exitCode"].number, 0);
  EXPECT_EQ(o["chip"].text, "PIC24FJ64GA002");
  EXPECT_EQ(o["port"].text, port_);
  EXPECT_EQ(o["bytesWritten"].number, 768);
  EXPECT_EQ(o["bytesVerified"].number, 768);
  EXPECT_EQ(o["addresses"]["first"].number, 0x2800);
  EXPECT_EQ(o["addresses"]["last"].number, 0x157FF);
  EXPECT_EQ(o["addresses"]["units"].text, "bytes");
  // The device behind the port's name, not the name's link in the port map.
  EXPECT_EQ(o["device"].text.rfind("/dev/", 0), 0u) << o["device"].text;
  EXPECT_GT(o["durationSeconds"].number, 0);
  ASSERT_EQ(o["log"].kind, testing::Json::Kind::Array);
  ASSERT_GE(o["log"].items.size(), 3u);
  EXPECT_EQ(o["log"].items[1]["text"].text, "PIC24FJ64GA002");
  EXPECT_EQ(o["log"].items[2]["level"].text, "warning");
  EXPECT_EQ(o["log"].items.back()["level"].text, "success");

  // A failed run and the file report are one object too.
  r = Run("verify FILE -p 99 --json");
  EXPECT_EQ(r.status, 1);
  json = testing::JsonReader::Parse(r.out);
  ASSERT_TRUE(json) << r.out;
  EXPECT_EQ((*json)["verdict"].text, "failed");
  EXPECT_EQ((*json)["chip"].kind, testing::Json::Kind::Null);
  EXPECT_EQ((*json)["log"].items.at(0)["text"].text, "Не могу открыть порт COM99");
  EXPECT_EQ((*json)["log"].items.at(0)["level"].text, "error");

  r = Run("info FILE --json");
  EXPECT_EQ(r.status, 0);
  json = testing::JsonReader::Parse(r.out);
  ASSERT_TRUE(json) << r.out;
  EXPECT_EQ((*json)["target"].text, "pic24");
  EXPECT_EQ((*json)["blocks"].number, 48);
  EXPECT_EQ((*json)["addresses"]["units"].text, "words");  // PIC24F program-memory addresses
}

// Ctrl-C in the middle of a write: the run stops at its next safe point, says
// what the board may hold, gives the port back as it found it and exits
// 128 + SIGINT.
TEST_F(CorvaneCommand, InterruptStopsReleasesThePortAndSaysWhatToDo) {
  sim::Pic24SimConfig config{kFj64Ga002, 1, std::nullopt, {}};
  // The last row's write gets no answer: the run waits there for the stop.
  config.faults.silentAfter = testing::kFramesBeforeLastRow;
  sim::Pic24SimBoard board(config);
  const int number = board.Start();
  ASSERT_GT(number, 0);
  const std::string device = board.board().slavePath().string();
  ASSERT_TRUE(testing::MakeCooked(device));
  const std::optional<termios> before = testing::LineOf(device);
  ASSERT_TRUE(before);
  {
    testing::ChildProcess write(testing::kCorvaneProgram,
                                Words("write " + kSample + " -p " + std::to_string(number)),
                                {.errors = testing::ChildOptions::Errors::kApart});
    ASSERT_TRUE(testing::WaitFor(
        [&] { return board.engine().framesReceived() > testing::kFramesBeforeLastRow; }));
    write.Signal(SIGINT);
    EXPECT_EQ(write.Finish(), 130) << write.output() << write.errors();
    const std::string err = WithoutStamps(write.errors());
    EXPECT_NE(err.find("Прервано пользователем\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Запись прервана. Память платы может быть стёрта или записана "
                       "наполовину: запишите файл снова.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(write.output().find("Итог"), std::string::npos);
  }
  const std::optional<termios> after = testing::LineOf(device);
  ASSERT_TRUE(after);
  EXPECT_TRUE(testing::SameLine(*before, *after)) << "the port was left as the command set it";
}

// A PIC24F08KA102 file with data EEPROM and configuration memory, as a compiler
// writes it: the program is written, and the summary and JSON say which bytes
// of the file the run left out.
TEST(CorvanePic24Files, SummaryAndJsonSayWhatWasNotWritten) {
  testing::TempPortMap map;
  sim::Pic24SimBoard board({0x0D0A, 1, std::nullopt, {}});
  const int number = board.Start();
  ASSERT_GT(number, 0);
  const std::string port = "COM" + std::to_string(number);
  const std::string file = (map.dir() / "ka.hex").string();
  std::ofstream(file) << testing::HexBytesAt(0, 0x100, true) +
                             testing::HexBytesAt(0xFFFC00, 8, true) +
                             testing::HexBytesAt(0x1F00000, 8, true) + testing::kHexEnd + "\n";
  const std::string where =
      " 16 байт файла: 0x7ffe00-0x7ffe03 (EEPROM данных), 0xf80000-0xf80003 (вне программной "
      "памяти)\n";
  Result r = RunCorvane("write " + file + " -p " + port);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Итог: PIC24F08KA102, записано 256 байт, проверено 256 байт за "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("; не записано" + where), std::string::npos) << r.out;

  r = RunCorvane("verify " + file + " -p " + port);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("; не проверено" + where), std::string::npos) << r.out;

  r = RunCorvane("verify " + file + " -p " + port + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto json = testing::JsonReader::Parse(r.out);
  ASSERT_TRUE(json) << r.out;
  const testing::Json& o = *json;
  EXPECT_EQ(o["bytesVerified"].number, 256);
  EXPECT_EQ(o["bytesSkipped"].number, 16);
  ASSERT_EQ(o["skipped"].items.size(), 2u);
  EXPECT_EQ(o["skipped"].items[0]["first"].number, 0xFFFC00);
  EXPECT_EQ(o["skipped"].items[0]["last"].number, 0xFFFC07);
  EXPECT_EQ(o["skipped"].items[0]["reason"].text, "EEPROM данных");
  EXPECT_EQ(o["skipped"].items[1]["first"].number, 0x1F00000);
  EXPECT_EQ(o["skipped"].items[1]["last"].number, 0x1F00007);
  // The file's last byte; no start record, no start address.
  EXPECT_EQ(o["addresses"]["last"].number, 0x1F00007);
  EXPECT_EQ(o["addresses"]["start"].kind, testing::Json::Kind::Null);
}

// A file that never ends (a /proc file) is not read forever: the run ends
// with the reason, before any port is opened (one read forever would outlast
// the test).
TEST(CorvanePic24Files, AFileThatNeverEndsIsNotReadForever) {
  testing::TempPortMap map;
  const Result r = RunCorvane("write /proc/self/pagemap -p 99");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Неверный формат файла, строка 1\n"), std::string::npos) << r.err;
}

// The Wi-Fi command's trace (-vv), log and JSON: a board that echoes what is
// typed sends the key back, whole, only its first 8 characters, or its first
// 10 before it stalls; no piece of it may show in either direction.
TEST(CorvaneWifi, TraceLogAndJsonNeverShowTheKey) {
  const struct {
    std::string fault;
    int status;
  } cases[] = {{"echo", 0}, {"echo-part:8", 0}, {"stall-in-key:10", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    testing::TempPortMap map;
    sim::V20SimFaults faults;
    ASSERT_TRUE(sim::ParseV20SimFault(c.fault, faults));
    testing::V20SimOnPty board(faults);
    ASSERT_GT(board.portNumber(), 0);
    testing::ChildProcess wifi(
        testing::kCorvaneProgram,
        {"wifi", "-p", std::to_string(board.portNumber()), "--ssid", "brookmill", "--interface",
         "rsgate", "-vv", "--json"},
        {.input = "27184052xy9\n", .errors = testing::ChildOptions::Errors::kApart});
    EXPECT_EQ(wifi.Finish(), c.status) << wifi.errors();
    const std::string& err = wifi.errors();
    EXPECT_NE(err.find(">> "), std::string::npos) << err;
    EXPECT_NE(err.find("<< "), std::string::npos) << err;
    EXPECT_NE(err.find("** ** ** ** ** ** ** **"), std::string::npos) << err;
    for (const std::string& shown : {std::string("2718"), std::string("32 37 31 38")}) {
      EXPECT_EQ(err.find(shown), std::string::npos) << err;
      EXPECT_EQ(wifi.output().find(shown), std::string::npos) << wifi.output();
    }
    const auto json = testing::JsonReader::Parse(wifi.output());
    ASSERT_TRUE(json) << wifi.output();
    EXPECT_EQ((*json)["verdict"].text, c.status == 0 ? "succeeded" : "failed");
    EXPECT_EQ((*json)["ssid"].text, "brookmill");
    EXPECT_EQ(board.Stop().key, "27184052xy9");
  }
}

// Ctrl-C while the console menu is walked: the run stops before the next menu
// command and says the board may hold part of the settings. The board answers
// no menu command, so the run waits at the first until the stop comes.
TEST(CorvaneWifi, InterruptStopsBetweenMenuCommands) {
  testing::TempPortMap map;
  sim::V20SimFaults waiting;
  waiting.silentAfterKey = 1;
  testing::V20SimOnPty board(waiting);
  ASSERT_GT(board.portNumber(), 0);
  testing::ChildProcess wifi(
      testing::kCorvaneProgram,
      {"wifi", "-p", std::to_string(board.portNumber()), "--interface", "pppos"},
      {.input = "", .errors = testing::ChildOptions::Errors::kApart});
  ASSERT_TRUE(wifi.ReadUntil("Команда 8\n")) << wifi.output();
  wifi.Signal(SIGTERM);
  EXPECT_EQ(wifi.Finish(), 128 + SIGTERM) << wifi.output() << wifi.errors();
  EXPECT_EQ(wifi.output().find("Команда 3"), std::string::npos) << wifi.output();
  const std::string err = WithoutStamps(wifi.errors());
  EXPECT_NE(err.find("Прервано пользователем\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Настройка прервана."), std::string::npos) << err;
}

}  // namespace
}  // namespace corvane
