// What a user of esptool or stm32flash reaches for, run as they would run it
// against the simulated boards: raw binaries with --address, options before the
// command, and the DTR/RTS sequences of --boot and --after. A pseudo-terminal
// has no modem lines: the sequences are seen in the serial trace (-v), which
// records each line the port was asked to set, in order with the bytes.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../stm32/stm32_sim_fixture.h"
#include "pic24_firmware.h"
#include "sim/pic24_sim.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

using testing::Stm32SimOnPty;
using Args = std::vector<std::string>;

struct Outcome {
  int status;
  std::string output;  // standard output and error together
};

Outcome RunCorvane(const Args& args) {
  testing::ChildProcess corvane(
      testing::kCorvaneProgram, args,
      {.input = "", .errors = testing::ChildOptions::Errors::kWithOutput});
  const int status = corvane.Finish();
  return {status, corvane.output()};
}

bool Has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// An application image as objcopy -O binary leaves it: no page-sized length.
std::string AppBytes() {
  std::string bytes(3000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

constexpr uint32_t kAppAddress = 0x08000400;

TEST(BinaryFiles, AStm32BinaryIsWrittenAndVerifiedAtItsAddressWithOptionsBeforeTheCommand) {
  testing::TempDir dir("corvane-bin");
  const std::string app = AppBytes();
  const std::string bin = dir.Write("app.bin", app);
  Stm32SimOnPty chip({});
  ASSERT_GT(chip.port(), 0);
  const std::string port = std::to_string(chip.port());

  Outcome r =
      RunCorvane({"-p", port, "-b", "115200", "-q", "write", bin, "--address", "0x08000400"});
  ASSERT_EQ(r.status, 0) << r.output;
  for (size_t i = 0; i < app.size(); ++i) {
    ASSERT_EQ(chip.engine().MemoryByte(kAppAddress + static_cast<uint32_t>(i)),
              static_cast<uint8_t>(app[i]))
        << "byte " << i;
  }
  r = RunCorvane({"verify", bin, "--address", "08000400", "-p", port});
  EXPECT_EQ(r.status, 0) << r.output;
  // The same bytes one page on are not what the board holds.
  r = RunCorvane({"-p", port, "verify", bin, "--address", "0x08000800"});
  EXPECT_EQ(r.status, 1) << r.output;

  r = RunCorvane({"info", bin, "--address", "0x08000400", "--json"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "\"target\": \"stm32-application\"")) << r.output;
  EXPECT_TRUE(Has(r.output, "\"first\": 134218752, \"last\": 134221751")) << r.output;
}

TEST(BinaryFiles, WithoutAnAddressOrForAPic24TheFileIsRefusedBeforeTheBoardIsTouched) {
  testing::TempDir dir("corvane-bin");
  const std::string bin = dir.Write("app.bin", AppBytes());
  const std::string empty = dir.Write("empty.bin", "");
  sim::Pic24SimBoard board(sim::Pic24SimConfig{0x0447, 1, std::nullopt, {}});
  const int number = board.Start();
  ASSERT_GT(number, 0);
  const std::string port = std::to_string(number);
  // The run's lines carry a time stamp; info's do not.
  const std::string formats = "Неверный формат файла, строка 1\n";
  const std::string formatsRead =
      "Читаются файлы Intel HEX (.hex); двоичный файл (.bin) для STM32 принимают команды corvane "
      "write, verify и info с адресом его начала: --address 0x08000000\n";
  const std::string pic24 =
      "Для PIC24F принимаются только файлы Intel HEX: двоичный файл с адреса 0x00001000 не "
      "попадает во флеш-память STM32";
  struct Case {
    Args args;
    int status;
    std::string says;
  } const cases[] = {
      {{"info", bin}, 1, formats + formatsRead},
      {{"write", bin, "-p", port}, 1, formats},
      {{"verify", bin, "-p", port}, 1, formatsRead},
      {{"info", bin, "--address", "0x1000"}, 1, pic24},
      {{"write", bin, "-p", port, "--address", "0x1000"}, 1, pic24},
      {{"verify", bin, "-p", port, "--address", "1000"}, 1, pic24},
      {{"write", bin, "-p", port, "--address", "0x1_000"},
       2,
       "Неверный адрес двоичного файла: 0x1_000"},
      {{"info", bin, "--address", "123456789"}, 2, "Неверный адрес двоичного файла: 123456789"},
      // Empty: said so, not taken for a file that fits no chip.
      {{"write", empty, "-p", port, "--address", "0x08000000"},
       1,
       empty + ": файл пуст, в нём нет данных"},
      {{"info", empty, "--address", "0x08000000"},
       1,
       "Ошибка чтения файла\n" + empty + ": файл пуст"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome r = RunCorvane(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(Has(r.output, c.says)) << r.output;
  }
  EXPECT_EQ(board.engine().framesReceived(), 0u);
}

// The serial trace reduced to what the lines did and where the bytes went:
// "DTR=1", "RTS=0", and one "bytes" for each stretch of traffic.
std::vector<std::string> LinesAndTraffic(const std::string& output) {
  std::vector<std::string> events;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (const size_t at = line.find(" ~~ "); at != std::string::npos) {
      events.push_back(line.substr(at + 4, 5));
    } else if (Has(line, " >> ") || Has(line, " << ")) {
      if (events.empty() || events.back() != "bytes") events.push_back("bytes");
    }
  }
  return events;
}

TEST(BootLines, EnterBeforeTheFirstByteAndLeaveAfterTheLast) {
  testing::TempPortMap map;  // the PIC24F board's; the STM32 chip has its own
  const std::string app = std::string(CORVANE_SOURCE_DIR) + "/samples/stm32_app.hex";
  using Events = std::vector<std::string>;
  struct Case {
    const char* name;
    bool stm32;
    Args options;
    Events events;
    const char* logged;
  } const cases[] = {
      {"STM32, RTS to BOOT0, before the command",
       true,
       {"--boot", "rts-boot0", "--after", "rts-boot0"},
       {"RTS=0", "DTR=1", "DTR=0", "bytes", "RTS=1", "DTR=1", "DTR=0"},
       "Вход в загрузчик линиями DTR и RTS: rts-boot0 (rts=0,dtr=1:100,dtr=0:50)"},
      {"PIC24F, written out, entering only",
       false,
       {"--boot", "dtr=1:20,rts=1,dtr=0:20"},
       {"DTR=1", "RTS=1", "DTR=0", "bytes"},
       "Вход в загрузчик линиями DTR и RTS: dtr=1:20,rts=1,dtr=0:20"},
      {"PIC24F, leaving only",
       false,
       {"--after", "dtr-mclr"},
       {"bytes", "DTR=1", "DTR=0"},
       "После работы выход из загрузчика линиями DTR и RTS: dtr-mclr (dtr=1:100,dtr=0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Stm32SimOnPty> chip;
    std::optional<sim::Pic24SimBoard> board;
    int number = 0;
    if (c.stm32) {
      chip.emplace(sim::Stm32SimConfig{});
      number = chip->port();
    } else {
      board.emplace(sim::Pic24SimConfig{0x0447, 1, std::nullopt, {}});
      number = board->Start();
    }
    ASSERT_GT(number, 0);
    Args args = c.options;
    args.insert(args.end(), {"-v", "write", c.stm32 ? app : testing::WriteFirmware(map.dir()), "-p",
                             std::to_string(number)});
    const Outcome r = RunCorvane(args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(LinesAndTraffic(r.output), c.events) << r.output;
    EXPECT_TRUE(Has(r.output, c.logged)) << r.output;
  }
}

TEST(BootLines, ASequenceThatCannotBePlayedIsAUsageErrorAndNothingIsSent) {
  Stm32SimOnPty chip({});
  ASSERT_GT(chip.port(), 0);
  const std::string app = std::string(CORVANE_SOURCE_DIR) + "/samples/stm32_app.hex";
  struct Case {
    Args options;
    const char* says;
  } const cases[] = {
      {{"--boot", "rts-boot"},
       "Неверная последовательность линий --boot «rts-boot»: нет схемы «rts-boot». Укажите "
       "схему (rts-boot0, dtr-boot0, dtr-mclr) или шаги ЛИНИЯ=0|1[:МС] через запятую"},
      {{"--after", "dtr=1:20000"}, "--after «dtr=1:20000»: пауза в шаге «dtr=1:20000»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    Args args = c.options;
    args.insert(args.end(), {"write", app, "-p", std::to_string(chip.port())});
    const Outcome r = RunCorvane(args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(Has(r.output, c.says)) << r.output;
  }
  EXPECT_FALSE(chip.engine().synchronised());
}

}  // namespace
}  // namespace corvane
