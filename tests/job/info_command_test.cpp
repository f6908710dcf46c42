// `corvane info` run as a user runs it: output, error text and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/hex_text.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class InfoCommandTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    return dir_.Write(name, text);
  }

  static Outcome Info(const std::string& path) {
    testing::ChildProcess info(CORVANE_COMMAND, {"info", path},
                               {.errors = testing::ChildOptions::Errors::kApart});
    const int status = info.Finish();
    return {status, info.output(), info.errors()};
  }

  testing::TempDir dir_{"corvane-info"};
};

std::string Sample(const char* name) {
  return std::string(CORVANE_SOURCE_DIR) + "/samples/" + name;
}

TEST_F(InfoCommandTest, NamesTheTargetOfEachSample) {
  struct Case {
    const char* sample;
    const char* out;
  } const cases[] = {
      {"stm32_bootloader.hex",
       "Файл бутлоадера STM32\nБлоков данных: 64\nАдреса: 0x08000000-0x080003ff (байты)\n"
       "Исполняемый адрес 0x08000101\n"},
      {"stm32_app.hex",
       "Файл прошивки STM32\nБлоков данных: 192\nАдреса: 0x08000400-0x08000fff (байты)\n"
       "Исполняемый адрес 0x080004c1\n"},
      {"pic24fj64ga002_app.hex",
       "Файл прошивки PIC24F\nБлоков данных: 208\n"
       "Адреса: 0x001400-0x00abff (адреса программной памяти)\nИсполняемый адрес 0xffffffff\n"},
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
      // The application's second read insists on 16-byte records, as the run does.
      {"short STM32 record",
       Write("short.hex", HexUpper(0x0800) + "\n" + HexData(0x400, 8) + "\n:00000001FF\n"),
       "Файл прошивки STM32\n", "Неверный формат файла, строка 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Info(c.path);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(InfoCommandTest, WithoutAFileIsAUsageError) {
  const std::string command = std::string("'") + CORVANE_COMMAND + "' info >/dev/null 2>&1";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
}

}  // namespace
}  // namespace corvane
