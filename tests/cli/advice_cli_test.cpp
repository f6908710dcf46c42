// What the command says where a technician's first runs go wrong, against the
// simulated boards: a PIC24F file built for another chip is refused before the
// erase unless --force; `corvane sim pic24` is the chip of the sample file;
// read and erase that find no board say what answered and what to check, and
// close with their summary; a failed comparison names the first differing
// address in the chip's own terms with both values.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../stm32/stm32_sim_fixture.h"
#include "image/hex_reader.h"
#include "pic24_firmware.h"
#include "sim/pic24_sim.h"
#include "sim/stm32_sim.h"
#include "support/child_process.h"
#include "support/command_output.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

constexpr uint16_t kFj64Ga002 = 0x0447;
constexpr uint16_t kFj256Gb110 = 0x101F;

struct Result {
  int status;
  std::string out;  // standard output and error together, without the time stamps
};

Result RunCorvane(const std::vector<std::string>& args) {
  testing::ChildProcess corvane(
      testing::kCorvaneProgram, args,
      {.input = "", .errors = testing::ChildOptions::Errors::kWithOutput});
  const int status = corvane.Finish();
  return {status, testing::WithoutStamps(corvane.output())};
}

std::vector<std::string> Args(const std::string& words, int port) {
  std::vector<std::string> args = testing::Words(words);
  args.push_back("-p");
  args.push_back(std::to_string(port));
  return args;
}

// A file for a PIC24FJ64GA002 (its configuration words at the top of 64 KiB)
// to a PIC24FJ256GB110: refused before anything reaches the board but the
// identifier read, unless --force, which warns and writes as before.
TEST(OtherChipFile, RefusedBeforeTheEraseUnlessForced) {
  testing::TempPortMap map;
  const std::string file = testing::WriteFirmware(map.dir());
  const std::string warning =
      "PIC24FJ64GB110, а не PIC24FJ256GB110: файл, возможно, собран для другого чипа\n";
  struct Case {
    const char* command;
    int status;
    std::vector<std::string> says;
  } const cases[] = {
      {"write FILE",
       1,
       {warning, "Запись отменена: на плате PIC24FJ256GB110, а файл для PIC24FJ64GA006, ",
        "PIC24FJ64GA002, ", ". Если файл всё же для этого чипа, повторите с параметром --force\n",
        "Итог: PIC24FJ256GB110, запись не выполнена. Память платы не изменялась.\n"}},
      {"verify FILE",
       1,
       {warning, "Проверка отменена: на плате PIC24FJ256GB110, а файл для ",
        "Итог: PIC24FJ256GB110, проверка не выполнена. Память платы не изменялась.\n"}},
      {"write FILE --force",
       0,
       {warning, "Стирание...\n", "Запись\n", "Итог: PIC24FJ256GB110, записано 768 байт"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    sim::Pic24SimBoard board({kFj256Gb110, 1, std::nullopt, {}});
    const int port = board.Start();
    ASSERT_GT(port, 0);
    std::string words = c.command;
    words.replace(words.find("FILE"), 4, file);
    const Result r = RunCorvane(Args(words, port));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(testing::InOrder(r.out, c.says)) << r.out;
    board.Stop();
    if (c.status != 0) {
      EXPECT_EQ(r.out.find("Стирание"), std::string::npos) << r.out;
      EXPECT_EQ(board.engine().framesReceived(), 1u) << "only the identifier was read";
    }
  }
}

// The first step a new user takes: the simulated board is the sample file's
// chip, which takes the sample as it is.
TEST(SimulatedBoard, IsTheSampleFilesChipByDefault) {
  testing::TempPortMap map;
  testing::ChildProcess sim(testing::kCorvaneProgram, {"sim", "pic24"},
                            {.errors = testing::ChildOptions::Errors::kApart});
  ASSERT_TRUE(sim.ReadUntil("\n")) << sim.errors();
  ASSERT_EQ(sim.output().rfind("COM", 0), 0u) << sim.output();
  const std::string port = sim.output().substr(0, sim.output().find(' '));
  const Result r = RunCorvane(
      {"write", std::string(CORVANE_SOURCE_DIR) + "/samples/pic24fj64ga002_app.hex", "-p", port});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nPIC24FJ64GA002\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("другого чипа"), std::string::npos) << r.out;
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.Wait(), 0);
}

// read and erase that find another talker, or none, on the port: the run's own
// line, what answered instead, what to check, and the summary that says the
// board did not change.
TEST(NoBoard, ReadAndEraseSayWhatAnsweredAndWhatToCheck) {
  testing::TempPortMap map;  // a folder for the file; each board links its port here
  const std::string file = (map.dir() / "backup.hex").string();
  const std::string kRead =
      "Итог: чтение не выполнено. Память платы не изменялась, файл не записан.";
  const std::string kErase = "Итог: стирание не выполнено. Память платы не изменялась.";

  // PIC24F frames to an STM32 bootloader left listening, which refuses them.
  sim::Stm32SimConfig listening;
  listening.listening = true;
  testing::Stm32SimOnPty stm32(listening);
  ASSERT_GT(stm32.port(), 0);
  // STM32 requests to a PIC24F bootloader, which does not answer them at all
  // (the one case that waits out the time-out; a read goes the same way).
  sim::Pic24SimBoard pic24({kFj64Ga002, 1, std::nullopt, {}});
  const int pic24Port = pic24.Start();
  ASSERT_GT(pic24Port, 0);

  const std::string kPic24Advice =
      "(сбросьте её в бутлоадер PIC24F); бутлоадер работает на скорости";
  const std::string kStm32Advice = "микросхема STM32 в загрузчике (BOOT0 в 1, затем сброс)";
  struct Case {
    std::string command;
    int port;
    std::vector<std::string> says;
    std::string last;
  } const cases[] = {
      {"read " + file + " --target pic24",
       stm32.port(),
       {"Ошибка чтения DeviceID\n", "Ответил не бутлоадер PIC24F: пришли байты ACK/NACK",
        "Проверьте: к порту COM" + std::to_string(stm32.port()) + " (", kPic24Advice},
       kRead},
      {"erase --target pic24 --yes",
       stm32.port(),
       {"Ошибка чтения DeviceID\n", "Ответил не бутлоадер PIC24F", kPic24Advice},
       kErase},
      {"erase --target stm32 --yes",
       pic24Port,
       {"Ошибка команды\n", "Проверьте: к порту COM" + std::to_string(pic24Port), kStm32Advice},
       kErase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = RunCorvane(Args(c.command, c.port));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(testing::InOrder(r.out, c.says)) << r.out;
    EXPECT_EQ(testing::LastLine(r.out), c.last) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Loads a HEX file's program memory into a simulated PIC24F, as a board that
// holds it.
void LoadFile(sim::Pic24SimEngine& chip, const std::string& path) {
  ByteImage file;
  ASSERT_EQ(ReadHexFileBytes(path, file), READ_OK);
  for (const ByteSegment& segment : file.segments)
    chip.Load(segment.address / 2, {segment.data.begin(), segment.data.end()});
}

// A comparison that fails names, after the dumps, the first difference: for a
// PIC24F the instruction word's program-memory address and its 24 bits (the
// address line before counts bytes from the block's start), for an STM32 the
// flash address and the byte.
TEST(FirstDifference, IsNamedInTheChipsOwnAddresses) {
  testing::TempPortMap map;
  const std::string file = testing::WriteFirmware(map.dir());
  // The file's word at 0x1402 is 06 05 04 (bytes 4 to 6 of its first piece).
  struct Case {
    const char* command;
    const char* fault;  // for the board, none when the board holds the file but one byte
    std::vector<std::string> says;
  } const cases[] = {
      {"verify",
       nullptr,
       {"Ошибка проверки, адрес 0x001405.\n", "Запрограммированные данные\n",
        "Первое различие: слово программной памяти по адресу 0x001402, в файле 0x060504, в "
        "микросхеме 0x06aa04\n"}},
      {"write",
       "stuck:0x1402",
       {"Ошибка проверки\n",
        "Первое различие: слово программной памяти по адресу 0x001402, в "
        "файле 0x060504, в микросхеме 0xffffff\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    sim::Pic24SimConfig config{kFj64Ga002, 1, std::nullopt, {}};
    if (c.fault != nullptr) {
      ASSERT_TRUE(sim::ParsePic24SimFault(c.fault, config.faults));
    }
    sim::Pic24SimBoard board(config);
    if (c.fault == nullptr) {
      LoadFile(board.engine(), file);
      board.engine().Load(0x1402, {0x04, 0xAA, 0x06, 0x00});
    }
    const int port = board.Start();
    ASSERT_GT(port, 0);
    const Result r = RunCorvane(Args(std::string(c.command) + " " + file, port));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(testing::InOrder(r.out, c.says)) << r.out;
  }

  sim::Stm32SimConfig stuck;
  stuck.faults.stuckCell = 0x08000500;
  testing::Stm32SimOnPty chip(stuck);
  ASSERT_GT(chip.port(), 0);
  const std::string stm32File = (map.dir() / "stm32.hex").string();
  std::ofstream(stm32File) << ":020000040800F2\n:03040000AABBCCC8\n:01050000DD1D\n:00000001FF\n";
  const Result r = RunCorvane(Args("write " + stm32File, chip.port()));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(
      testing::InOrder(r.out, {"Ошибка проверки, адрес 0x08000500\n", "Данные микросхемы\n",
                               "Первое различие: адрес 0x08000500, в файле 0xDD, в микросхеме "
                               "0xFF\n"}))
      << r.out;
}

}  // namespace
}  // namespace corvane
