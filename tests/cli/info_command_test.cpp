// `corvane info` run as a user runs it: output, error text and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/hex_text.h"
#include "json_check.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// What one run of the command left behind. The status starts at -1, which none of the tests
// expects, so an outcome that was never filled in cannot pass for a real one.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Each test gets a temporary folder of its own for the firmware files it writes, and runs the
// built command on them as a child process.
class InfoCommandTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    return dir_.Write(name, text);
  }

  static Outcome Info(const std::string& path, bool json = false) {
    std::vector<std::string> args{"info", path};
    if (json) args.push_back("--json");
    // The two streams are kept apart so that each can be compared whole: a stray warning on the
    // error stream fails a test even when the output is right.
    testing::ChildProcess info(CORVANE_COMMAND, args,
                               {.errors = testing::ChildOptions::Errors::kApart});
    // The process is finished first, and only then are its output and error text collected.
    const int status = info.Finish();
    return {status, info.output(), info.errors()};
  }

  testing::TempDir dir_{"corvane-info"};
};

std::string Sample(const char* name) {
  return std::string(CORVANE_SOURCE_DIR) + "/samples/" + name;
}

TEST_F(InfoCommandTest, NamesTheTargetOfEachSample) {
  // The texts are compared in full. For PIC24F the ranges are in program memory addresses, each
  // standing for two bytes of file data: 0x001400-0x0019ff is 0x600 addresses, so 3072 bytes, and
  // 0x00ab80-0x00abff is 0x80, so 256, which makes the 3328 in all.
  struct Case {
    const char* sample;
    const char* out;
  } const cases[] = {
      {"stm32_bootloader.hex",
       "Файл бутлоадера STM32\nДанные: 1024 байта\nАдреса: 0x08000000-0x080003ff (байты)\n"
       "Непрерывных блоков данных: 1\nИсполняемый адрес 0x08000101\n"},
      {"stm32_app.hex",
       "Файл прошивки STM32\nДанные: 3072 байта\nАдреса: 0x08000400-0x08000fff (байты)\n"
       "Непрерывных блоков данных: 1\nИсполняемый адрес 0x080004c1\n"},
      {"pic24fj64ga002_app.hex",
       "Файл прошивки PIC24F\nДанные: 3328 байт\n"
       "Адреса: 0x001400-0x00abff (адреса программной памяти)\n"
       "Непрерывных блоков данных: 2\n  0x001400-0x0019ff: 3072 байта\n"
       "  0x00ab80-0x00abff: 256 байт\n"
       "Исполняемый адрес: нет (в файле нет записи адреса запуска)\n"
       "Подходит чипам (по месту конфигурационных слов): PIC24FJ64GA006, PIC24FJ64GA008, "
       "PIC24FJ64GA010, PIC24FJ64GA002, PIC24FJ64GA004, PIC24FJ64GB106, PIC24FJ64GB108, "
       "PIC24FJ64GB110\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const Outcome o = Info(Sample(c.sample));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(InfoCommandTest, FailsWithTheRunsOwnWords) {
  using testing::HexData;
  using testing::HexUpper;
  std::string badLine7;
  for (int i = 0; i < 6; ++i)
    badLine7 += HexData(static_cast<uint16_t>(i * 16)) + "\n";
  badLine7 += ":00000001FE\n";
  const std::string fifo = (dir_.path() / "fifo.hex").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    const char* out;
    std::string err;
  } const cases[] = {
      {"missing", (dir_.path() / "missing.hex").string(), "",
       "Ошибка чтения файла\n" + (dir_.path() / "missing.hex").string() + ": файл не найден\n"},
      {"empty", Write("empty.hex", ""), "",
       "Ошибка чтения файла\n" + (dir_.path() / "empty.hex").string() +
           ": файл кончается без записи конца файла\n"},
      // Neither may hold the command: an endless device, a FIFO nobody writes.
      {"endless device", "/dev/zero", "", "Ошибка чтения файла\n/dev/zero: это не обычный файл\n"},
      {"FIFO", fifo, "", "Ошибка чтения файла\n" + fifo + ": это не обычный файл\n"},
      {"bad checksum on line 7", Write("bad.hex", badLine7), "",
       "Неверный формат файла, строка 7\n"},
      {"two records giving one address different data",
       Write("conflict.hex", HexUpper(0x0800) + "\n" + HexData(0x400) + "\n" + HexData(0x408, 8) +
                                 "\n:00000001FF\n"),
       "",
       "Неверный формат файла, строка 3\nСтроки 2 и 3 задают разные данные для адреса "
       "0x08000408\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Info(c.path);
    // A file that cannot be read gives status 1 and nothing on standard output; status 2 is kept
    // for a wrong command line, as the last test checks.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

using testing::HexBytesAt;
using testing::HexData;
using testing::HexLines;
using testing::HexRecord;
using testing::HexUpper;
using testing::kHexEnd;

// What a PIC24F write would leave out, and the chips whose configuration words
// sit where the file has them.
TEST_F(InfoCommandTest, SaysWhatAWriteLeavesOutAndWhichChipsTheFileFits) {
  // Addresses in the file are twice those of program memory: 0x2800 becomes 0x001400 and 0x15700
  // becomes 0x00ab80. In the second case 0xFFFC00 becomes 0x7ffe00, and the upper half 0x01F0,
  // that is 0x01F00000, becomes 0xf80000. The data left out still counts in the size, 256 + 8 + 8
  // = 272, and the words at 0xf80000 still serve to find the chips.
  struct Case {
    const char* name;
    std::string text;
    const char* out;
  } const cases[] = {
      {"a PIC24FJ64GA002 file",
       HexBytesAt(0x2800, 0x100) + HexBytesAt(0x15700, 0x100) + kHexEnd + "\n",
       "Файл прошивки PIC24F\nДанные: 512 байт\n"
       "Адреса: 0x001400-0x00abff (адреса программной памяти)\n"
       "Непрерывных блоков данных: 2\n  0x001400-0x00147f: 256 байт\n"
       "  0x00ab80-0x00abff: 256 байт\n"
       "Исполняемый адрес: нет (в файле нет записи адреса запуска)\n"
       "Подходит чипам (по месту конфигурационных слов): PIC24FJ64GA006, PIC24FJ64GA008, "
       "PIC24FJ64GA010, PIC24FJ64GA002, PIC24FJ64GA004, PIC24FJ64GB106, PIC24FJ64GB108, "
       "PIC24FJ64GB110\n"},
      {"a KA file with EEPROM data and configuration memory",
       HexBytesAt(0, 0x100) + HexBytesAt(0xFFFC00, 8) + HexUpper(0x01F0) + "\n" +
           HexRecord(0, 0x0000, {0x0F, 0, 0, 0}) + "\n" + HexRecord(0, 0x0004, {0x83, 0, 0, 0}) +
           "\n" + kHexEnd + "\n",
       "Файл прошивки PIC24F\nДанные: 272 байта\n"
       "Адреса: 0x000000-0xf80003 (адреса программной памяти)\n"
       "Непрерывных блоков данных: 3\n  0x000000-0x00007f: 256 байт\n"
       "  0x7ffe00-0x7ffe03: 8 байт\n  0xf80000-0xf80003: 8 байт\n"
       "Исполняемый адрес: нет (в файле нет записи адреса запуска)\n"
       "Не будет записано: 0x7ffe00-0x7ffe03 (EEPROM данных)\n"
       "Не будет записано: 0xf80000-0xf80003 (вне программной памяти)\n"
       "Подходит чипам (по месту конфигурационных слов): PIC24F16KA101, PIC24F16KA102, "
       "PIC24F08KA101, PIC24F08KA102\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Info(Write("pic24.hex", c.text));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
  }
  // The second case is written again under the shared name, so the JSON checks do not depend on
  // which case the loop ended with.
  const Outcome o = Info(Write("pic24.hex", cases[1].text), true);
  const auto json = testing::JsonReader::Parse(o.out);
  ASSERT_TRUE(json) << o.out;
  // Both blocks of 8 bytes are left out: the EEPROM data and the configuration memory.
  EXPECT_EQ((*json)["bytesSkipped"].number, 16);
  // The size is asserted before the items are indexed, so a short list stops the test here.
  ASSERT_EQ((*json)["skipped"].items.size(), 2u);
  EXPECT_EQ((*json)["skipped"].items[0]["first"].number, 0x7FFE00);
  EXPECT_EQ((*json)["skipped"].items[0]["last"].number, 0x7FFE03);
  EXPECT_EQ((*json)["skipped"].items[1]["reason"].text, "вне программной памяти");
  ASSERT_EQ((*json)["chips"].items.size(), 4u);
  EXPECT_EQ((*json)["chips"].items[3].text, "PIC24F08KA102");
}

// Records of every length are read as the runs read them.
TEST_F(InfoCommandTest, ReadsRecordsOfEveryLength) {
  // The records follow each other without a gap: 0x0400 + 16 = 0x0410, + 255 = 0x050F, + 1 =
  // 0x0510. 255 is the most a record's one-byte length can state. A byte lost from the long record
  // would change the 272 bytes in all or split the single block.
  const std::string text = HexLines(
      {HexUpper(0x0800), HexData(0x0400), HexData(0x0410, 255), HexData(0x050F, 1), kHexEnd});
  const Outcome o = Info(Write("long.hex", text));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "Файл прошивки STM32\nДанные: 272 байта\nАдреса: 0x08000400-0x0800050f (байты)\n"
            "Непрерывных блоков данных: 1\n"
            "Исполняемый адрес: нет (в файле нет записи адреса запуска)\n");
}

// A scattered file: each run of consecutive data with its range and size, the
// first eight of them, and the same in JSON.
TEST_F(InfoCommandTest, NamesTheBlocksOfAScatteredFile) {
  // Ten records of 16 bytes, 0x100 apart, so no two of them touch. The last starts at 0x0400 + 9 *
  // 0x100 = 0x0D00. The size is the 160 bytes of data, not the span from the first address to the
  // last.
  std::string text = HexUpper(0x0800) + "\n";
  for (uint16_t i = 0; i < 10; ++i)
    text += HexData(static_cast<uint16_t>(0x0400 + i * 0x100), 16) + "\n";
  const std::string path = Write("scattered.hex", text + kHexEnd + "\n");
  Outcome o = Info(path);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "Файл прошивки STM32\nДанные: 160 байт\nАдреса: 0x08000400-0x08000d0f (байты)\n"
            "Непрерывных блоков данных: 10\n"
            "  0x08000400-0x0800040f: 16 байт\n  0x08000500-0x0800050f: 16 байт\n"
            "  0x08000600-0x0800060f: 16 байт\n  0x08000700-0x0800070f: 16 байт\n"
            "  0x08000800-0x0800080f: 16 байт\n  0x08000900-0x0800090f: 16 байт\n"
            "  0x08000a00-0x08000a0f: 16 байт\n  0x08000b00-0x08000b0f: 16 байт\n"
            "  и ещё 2 блока\n"
            "Исполняемый адрес: нет (в файле нет записи адреса запуска)\n");
  o = Info(path, true);
  const auto json = testing::JsonReader::Parse(o.out);
  ASSERT_TRUE(json) << o.out;
  EXPECT_EQ((*json)["dataBytes"].number, 160);
  // The limit of eight holds for the text only: the JSON lists all ten blocks, and the checks
  // below look at the last, which the text leaves out.
  ASSERT_EQ((*json)["dataBlocks"].items.size(), 10u);
  EXPECT_EQ((*json)["dataBlocks"].items[9]["first"].number, 0x08000D00);
  EXPECT_EQ((*json)["dataBlocks"].items[9]["last"].number, 0x08000D0F);
  EXPECT_EQ((*json)["dataBlocks"].items[9]["bytes"].number, 16);
}

// The JSON object stays JSON whatever the file is called; a file without a
// start record has none; the last address is the file's last byte.
TEST_F(InfoCommandTest, JsonForAnyFileName) {
  // The bytes FF and FE are not valid UTF-8, so they could not stand in JSON text as they are.
  // Each is replaced by U+FFFD, the bytes EF BF BD in the name expected below.
  const std::string path =
      Write("прошивка-\xff\xfe.hex", HexBytesAt(0x08000000, 3000) + kHexEnd + "\n");
  Outcome o = Info(path, true);
  EXPECT_EQ(o.status, 0);
  auto json = testing::JsonReader::Parse(o.out);
  ASSERT_TRUE(json) << o.out;
  EXPECT_EQ((*json)["file"].text, (dir_.path() / "прошивка-\xef\xbf\xbd\xef\xbf\xbd.hex").string());
  EXPECT_EQ((*json)["addresses"]["first"].number, 0x08000000);
  // 3000 bytes are 0xBB8, so the last one is at 0x08000BB7.
  EXPECT_EQ((*json)["addresses"]["last"].number, 0x08000BB7);
  // The key is there with a null value, not an address of 0 that could be taken for a real start.
  EXPECT_EQ((*json)["start"].kind, testing::Json::Kind::Null);

  // A failure names the file in its log line, which stays JSON too.
  o = Info((dir_.path() / "нет-\xff.hex").string(), true);
  EXPECT_EQ(o.status, 1);
  json = testing::JsonReader::Parse(o.out);
  ASSERT_TRUE(json) << o.out;
  EXPECT_EQ((*json)["verdict"].text, "failed");
}

TEST_F(InfoCommandTest, WithoutAFileIsAUsageError) {
  // The shell runs this line, so the quotes keep a command path with spaces in one piece. Both
  // streams are discarded because only the exit status is checked.
  const std::string command = std::string("'") + CORVANE_COMMAND + "' info >/dev/null 2>&1";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code itself, and WEXITSTATUS has a meaning
  // only after a normal exit. A command the shell could not find would give 127, not 2.
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
}

}  // namespace
}  // namespace corvane
