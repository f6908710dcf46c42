// `corvane read` and `corvane erase` against the simulated boards: a backup
// that verifies against its board and makes a blank board of the same chip
// hold the same program memory; erases that take what was asked and nothing
// else; refusals before anything is sent or changed; JSON and -q.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../stm32/stm32_sim_fixture.h"
#include "image/hex_reader.h"
#include "json_check.h"
#include "report/history.h"
#include "sim/pic24_sim.h"
#include "sim/stm32_sim.h"
#include "support/child_process.h"
#include "support/command_output.h"
#include "support/temp_dir.h"
#include "support/temp_port_map.h"
#include "support/wait_for.h"

namespace corvane {
namespace {

using testing::Stm32SimOnPty;

constexpr uint16_t kFj64Ga002 = 0x0447;  // program memory to 0xABFF, rows of 128 addresses
constexpr auto kBootloader = std::make_pair(0x0400u, 0x13FFu);

struct Result {
  int status;
  std::string out;  // standard output, without the time stamps
  std::string err;
};

Result RunCorvane(const std::vector<std::string>& args, const std::string& input = "") {
  testing::ChildProcess corvane(testing::kCorvaneProgram, args,
                                {.input = input, .errors = testing::ChildOptions::Errors::kApart});
  const int status = corvane.Finish();
  return {status, testing::WithoutStamps(corvane.output()),
          testing::WithoutStamps(corvane.errors())};
}

std::vector<std::string> Args(const std::string& words, const std::filesystem::path& device) {
  std::vector<std::string> args = testing::Words(words);
  args.push_back("-p");
  args.push_back(device.string());
  return args;
}

// Words of image bytes (three of memory and the phantom byte) from a seed.
std::vector<uint8_t> Words(uint32_t count, uint8_t seed) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < count * 4; ++i)
    bytes.push_back(i % 4 == 3 ? 0 : static_cast<uint8_t>(seed + i * 7));
  return bytes;
}

// A PIC24FJ64GA002 as a board in use holds it: a GOTO to 0x1400 at the reset
// vector, code from 0x1400 and at 0x8000, the configuration words on top.
void LoadProgram(sim::Pic24SimEngine& chip) {
  chip.Load(0, {0x00, 0x14, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
  chip.Load(0x1400, Words(200, 1));
  chip.Load(0x8000, Words(64, 2));
  chip.Load(0xABFC, {0x7F, 0x3F, 0xFF, 0x00, 0x9F, 0x07, 0xFF, 0x00});
}

std::vector<std::array<uint8_t, 4>> Memory(const sim::Pic24SimEngine& chip) {
  std::vector<std::array<uint8_t, 4>> words;
  for (uint32_t a = 0; a <= chip.lastAddress(); a += 2)
    words.push_back(chip.Word(a));
  return words;
}

TEST(ReadCommand, Pic24BackupVerifiesAndMakesABlankBoardTheSame) {
  testing::TempDir dir;
  const std::string backup = (dir.path() / "backup.hex").string();
  sim::Pic24SimBoard used({kFj64Ga002, 1, kBootloader, {}});
  LoadProgram(used.engine());
  sim::Pic24SimBoard blank({kFj64Ga002, 1, kBootloader, {}});
  ASSERT_GT(used.Start(), 0);
  ASSERT_GT(blank.Start(), 0);

  Result r = RunCorvane(Args("read " + backup + " --target pic24", used.board().slavePath()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Вектор сброса: переход на адрес 0x001400\n"), std::string::npos) << r.out;
  ByteImage file;
  ASSERT_EQ(ReadHexFileBytes(backup, file), READ_OK);
  EXPECT_TRUE(file.hasStartAddress);
  EXPECT_EQ(file.startAddress, 2u * 0x1400);
  // Rows of 256 bytes: the reset vector's, the bootloader's 32, the code's 4
  // and 1, the configuration words'. Erased rows are left out.
  EXPECT_EQ(file.ByteCount(), 256u * (1 + 32 + 4 + 1 + 1));

  r = RunCorvane(Args("verify " + backup, used.board().slavePath()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = RunCorvane(Args("write " + backup, blank.board().slavePath()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  used.Stop();
  blank.Stop();
  EXPECT_TRUE(Memory(used.engine()) == Memory(blank.engine()));
}

// A program as a compiler leaves it at the start of flash: the vector table
// (stack pointer, reset vector), code, then erased flash.
std::vector<uint8_t> Stm32Program() {
  std::vector<uint8_t> flash = {0x00, 0x50, 0x00, 0x20, 0x01, 0x01, 0x00, 0x08};
  for (uint32_t i = 0; i < 3000; ++i)
    flash.push_back(static_cast<uint8_t>(i * 13 + 5));
  return flash;
}

TEST(ReadCommand, Stm32BackupOfTheChipsOwnFlashSizeRestores) {
  testing::TempDir dir;
  const std::string backup = (dir.path() / "backup.hex").string();
  // A medium-density chip made with 64 KiB, not the family's 128: the flash
  // beyond is not there, and only the flash size register tells.
  sim::Stm32SimConfig used;
  used.flashKiB = 64;
  used.flashImage = Stm32Program();
  sim::Stm32SimConfig blank;
  blank.flashKiB = 64;
  blank.flashImage = {0xFF};
  Stm32SimOnPty a(used), b(blank);
  ASSERT_GT(a.port(), 0);
  ASSERT_GT(b.port(), 0);

  Result r = RunCorvane(Args("read " + backup + " --target stm32", a.board().slavePath()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Объём FLASH по регистру микросхемы: 64 k\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(
                "Итог: STM32F10x Medium density, прочитано 65536 байт (0x08000000-0x0800FFFF) за "),
            std::string::npos)
      << r.out;
  ByteImage file;
  ASSERT_EQ(ReadHexFileBytes(backup, file), READ_OK);
  EXPECT_EQ(file.FirstAddress(), 0x08000000u);
  EXPECT_EQ(file.LastAddress(), 0x08000000u + 3008 - 1) << "the erased tail is left out";
  EXPECT_TRUE(file.hasStartAddress);
  EXPECT_EQ(file.startAddress, 0x08000101u);

  r = RunCorvane(Args("verify " + backup, a.board().slavePath()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = RunCorvane(Args("write " + backup, b.board().slavePath()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(a.engine().flash() == b.engine().flash());

  // A range is read as it is, erased bytes and all.
  r = RunCorvane(Args("read " + backup + " --target stm32 --range 0x08000B00-0x08000CFF",
                      a.board().slavePath()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ByteImage part;
  ASSERT_EQ(ReadHexFileBytes(backup, part), READ_OK);
  EXPECT_EQ(part.FirstAddress(), 0x08000B00u);
  EXPECT_EQ(part.LastAddress(), 0x08000CFFu);
  EXPECT_FALSE(part.hasStartAddress);
}

// Nothing that changes a read-protected chip is sent: read and erase are
// refused with the protection's words, and the chip keeps its protection.
TEST(ReadCommand, ReadProtectedChipIsRefusedAndLeftAsItWas) {
  testing::TempDir dir;
  const std::string backup = (dir.path() / "backup.hex").string();
  std::ofstream(backup) << "kept\n";
  // A file of the user's own beside it, named as a temporary file might be.
  std::ofstream(backup + ".part") << "mine\n";
  sim::Stm32SimConfig config;
  config.readProtected = true;
  Stm32SimOnPty chip(config);
  ASSERT_GT(chip.port(), 0);
  const std::vector<uint8_t> before = chip.engine().flash();
  for (const char* command : {"read BACKUP --target stm32", "erase --target stm32 --yes"}) {
    std::string words = command;
    if (const size_t at = words.find("BACKUP"); at != std::string::npos)
      words.replace(at, 6, backup);
    SCOPED_TRACE(words);
    const Result r = RunCorvane(Args(words, chip.board().slavePath()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Микросхема защищена от чтения (read-out protection)"), std::string::npos)
        << r.err;
    EXPECT_TRUE(chip.engine().readProtected());
    EXPECT_TRUE(chip.engine().flash() == before);
  }
  std::ifstream kept(backup);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "kept") << "a failed read leaves the file that was there";
  std::ifstream part(backup + ".part");
  std::getline(part, text);
  EXPECT_EQ(text, "mine");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

bool AllErased(const std::vector<uint8_t>& flash, size_t from, size_t to) {
  return std::all_of(flash.begin() + static_cast<long>(from), flash.begin() + static_cast<long>(to),
                     [](uint8_t b) { return b == 0xFF; });
}

TEST(EraseCommand, Stm32ErasesTheWholeFlashOrThePagesOfARangeOnceConfirmed) {
  struct Case {
    const char* options;
    const char* input;  // the answer given on standard input, which is no terminal
    int status;
    size_t erasedFrom, erasedTo;  // offsets into flash, [from, to)
    const char* says;
  } const cases[] = {
      {"--yes", "", 0, 0, 128 * 1024,
       "Итог: STM32F10x Medium density, стёрта вся FLASH (проверено 0x08000000-0x0801FFFF: 128 k "
       "по регистру размера FLASH) за "},
      // Pages of 1 KiB: the range touches pages 1 and 2.
      {"--yes --range 0x08000400-0x08000801", "", 0, 0x400, 0xC00,
       "Итог: STM32F10x Medium density, стёрто 0x08000400-0x08000BFF за "},
      // No terminal to ask and no --yes: no, whatever the input says.
      {"", "y\n", 1, 0, 0, "Нет терминала для ответа: подтвердите параметром --yes"},
      // The question counts the pages in their word.
      {"--range 0x08000400-0x08000801", "", 1, 0, 0,
       ", 2 страницы, 0x08000400-0x08000BFF?\nНет терминала для ответа"},
      {"--yes --range 0x08020000-0x08020001", "", 1, 0, 0,
       "Диапазон 0x08020000-0x08020001 вне FLASH микросхемы (0x08000000-0x0801FFFF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Stm32SimOnPty chip({});
    ASSERT_GT(chip.port(), 0);
    const Result r = RunCorvane(
        Args(std::string("erase --target stm32 ") + c.options, chip.board().slavePath()), c.input);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    const std::vector<uint8_t>& flash = chip.engine().flash();
    EXPECT_TRUE(AllErased(flash, c.erasedFrom, c.erasedTo));
    // Everything else keeps the chip's pattern.
    for (size_t i : {size_t{0}, c.erasedFrom - (c.erasedFrom > 0), c.erasedTo, flash.size() - 1}) {
      if (i >= flash.size() || (i >= c.erasedFrom && i < c.erasedTo)) continue;
      EXPECT_EQ(flash[i], sim::Stm32SimPatternByte(0x08000000 + static_cast<uint32_t>(i))) << i;
    }
  }
}

TEST(EraseCommand, Pic24ErasesAllButTheBootloaderAndTheConfigurationPage) {
  sim::Pic24SimBoard board({kFj64Ga002, 1, kBootloader, {}});
  LoadProgram(board.engine());
  const auto before = Memory(board.engine());
  ASSERT_GT(board.Start(), 0);
  Result r = RunCorvane(
      Args("erase --target pic24 --yes --range 0xA800-0xAC00", board.board().slavePath()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Диапазон 0x00a800-0x00ac00 вне стираемой памяти чипа"), std::string::npos)
      << r.err;

  r = RunCorvane(Args("erase --target pic24 --yes", board.board().slavePath()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Итог: PIC24FJ64GA002, стёрто 0x000000-0x00a7ff, кроме области бутлоадера "
                       "0x000400-0x0013ff, за "),
            std::string::npos)
      << r.out;
  board.Stop();
  const auto after = Memory(board.engine());
  for (uint32_t a = 0; a <= 0xABFF; a += 2) {
    const bool kept = (a >= kBootloader.first && a <= kBootloader.second) || a >= 0xA800;
    const std::array<uint8_t, 4> erased{0xFF, 0xFF, 0xFF, 0};
    ASSERT_EQ(after[a / 2], kept ? before[a / 2] : erased) << std::hex << a;
  }
}

// Scripts read one JSON object; -q leaves the summary alone; bad options are
// refused before anything goes to the board. The history counts the bytes
// each run read or erased.
TEST(ReadCommand, JsonQuietHistoryAndUsageErrors) {
  testing::TempDir dir;
  setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  const std::string backup = (dir.path() / "b.hex").string();
  sim::Pic24SimBoard board({kFj64Ga002, 1, kBootloader, {}});
  ASSERT_GT(board.Start(), 0);
  const std::filesystem::path port = board.board().slavePath();

  Result r =
      RunCorvane(Args("read " + backup + " --target pic24 --range 0x1400-0x147f --json", port));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto json = testing::JsonReader::Parse(r.out);
  ASSERT_TRUE(json) << r.out;
  EXPECT_EQ((*json)["command"].text, "read");
  EXPECT_EQ((*json)["verdict"].text, "succeeded");
  EXPECT_EQ((*json)["chip"].text, "PIC24FJ64GA002");
  EXPECT_EQ((*json)["range"]["first"].number, 0x1400);
  EXPECT_EQ((*json)["range"]["last"].number, 0x147f);
  EXPECT_EQ((*json)["bytesRead"].number, 256);
  EXPECT_EQ((*json)["bytesInFile"].number, 256);

  r = RunCorvane(
      Args("erase --target pic24 --yes --range 0x2000-0x2001 --json -b 115200 -v", port));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  json = testing::JsonReader::Parse(r.out);
  ASSERT_TRUE(json) << r.out;
  EXPECT_EQ((*json)["command"].text, "erase");
  EXPECT_EQ((*json)["range"]["first"].number, 0x2000);
  EXPECT_EQ((*json)["range"]["last"].number, 0x23ff);
  EXPECT_TRUE((*json)["boardChanged"].boolean);
  EXPECT_NE((*json)["log"].items.at(0)["text"].text.find(", скорость 115200"), std::string::npos);
  EXPECT_NE(r.err.find(">> 55 55 "), std::string::npos) << "-v traces the frames: " << r.err;

  // 0x80 addresses read, 0x400 erased: two bytes each, as the HEX file counts them.
  const std::vector<HistoryEntry> history =
      ReadHistory(dir.path() / "corvane-programmer" / "history.jsonl");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].operation, "read");
  EXPECT_EQ(history[0].bytesRead, 256u);
  EXPECT_EQ(history[1].operation, "erase");
  EXPECT_EQ(history[1].bytesErased, 2048u);

  for (const char* words : {"read B --target pic24 -q", "erase --target pic24 --yes -q"}) {
    std::string command = words;
    if (const size_t at = command.find(" B "); at != std::string::npos)
      command.replace(at, 3, " " + backup + " ");
    r = RunCorvane(Args(command, port));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("Итог: PIC24FJ64GA002, ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }

  const size_t frames = board.engine().framesReceived();
  for (const char* words : {"read F", "read F --target avr", "read F --target stm32 --range 10",
                            "read F --target stm32 --range 0x20-0x10", "erase --target",
                            "erase --target pic24 --range 1-x"}) {
    std::string command = words;
    if (const size_t at = command.find(" F"); at != std::string::npos)
      command.replace(at, 2, " " + backup);
    SCOPED_TRACE(command);
    r = RunCorvane(Args(command, port));
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err, "");
  }
  EXPECT_EQ(board.engine().framesReceived(), frames) << "nothing was sent";
  unsetenv("XDG_STATE_HOME");
}

bool Has(const Result& r, const std::string& text) {
  return (r.out + r.err).find(text) != std::string::npos;
}

// The file a read writes: what is no regular file is refused before the port
// opens, with the true reason; a link's target is written and the link stays.
TEST(ReadCommand, WritesOnlyARegularFileAndThroughALinkItsTarget) {
  testing::TempDir dir;
  sim::Pic24SimBoard board({kFj64Ga002, 1, kBootloader, {}});
  LoadProgram(board.engine());
  ASSERT_GT(board.Start(), 0);
  const std::filesystem::path port = board.board().slavePath();
  const std::string fifo = (dir.path() / "fifo.hex").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  Result r = RunCorvane(Args("read " + fifo + " --target pic24", port));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(
      r, "Не могу записать файл " + fifo + ": это не обычный файл (устройство, канал или сокет)"))
      << r.out << r.err;
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(board.engine().framesReceived(), 0u) << "nothing was sent";

  const std::string real = dir.Write("real.hex", "old\n");
  std::filesystem::create_symlink("real.hex", dir.path() / "link.hex");
  r = RunCorvane(
      Args("read " + (dir.path() / "link.hex").string() + " --target pic24 --range 0x1400-0x147f",
           port));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.hex"));
  ByteImage file;
  ASSERT_EQ(ReadHexFileBytes(real, file), READ_OK);
  EXPECT_EQ(file.FirstAddress(), 2u * 0x1400);
}

// An empty range names no addresses: it is refused as a bad option, before
// anything is sent, and never taken for the whole chip.
TEST(EraseCommand, AnEmptyRangeIsRefusedBeforeAnythingIsSent) {
  sim::Pic24SimBoard board({kFj64Ga002, 1, kBootloader, {}});
  ASSERT_GT(board.Start(), 0);
  Stm32SimOnPty chip({});
  ASSERT_GT(chip.port(), 0);
  const std::vector<uint8_t> flash = chip.engine().flash();
  for (const auto& [target, device] : {std::make_pair("pic24", board.board().slavePath()),
                                       std::make_pair("stm32", chip.board().slavePath())}) {
    SCOPED_TRACE(target);
    const Result r =
        RunCorvane({"erase", "--target", target, "--yes", "--range", "", "-p", device.string()});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("Пустой диапазон адресов в --range"), std::string::npos) << r.err;
  }
  EXPECT_EQ(board.engine().framesReceived(), 0u);
  EXPECT_EQ(chip.engine().bytesMoved(), 0u);
  EXPECT_TRUE(chip.engine().flash() == flash);
}

// A chip that acknowledges an erase its write protection kept a page of (page
// 40, amid the others): every erased byte is read back, and the run fails
// naming the page, for a mass erase and for a range alike.
TEST(EraseCommand, Stm32ReadsEveryErasedPageBack) {
  sim::Stm32SimConfig config;
  config.writeProtectedFrom = 0x0800A000;
  config.writeProtectedTo = 0x0800A400;
  config.faults.quietWriteProtect = true;
  for (const char* options : {"--yes", "--yes --range 0x08009C00-0x0800A7FF"}) {
    SCOPED_TRACE(options);
    Stm32SimOnPty chip(config);
    ASSERT_GT(chip.port(), 0);
    const Result r =
        RunCorvane(Args(std::string("erase --target stm32 ") + options, chip.board().slavePath()));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r, "Ошибка стирания: по адресу 0x0800A000 FLASH не стёрта")) << r.out << r.err;
    EXPECT_TRUE(Has(r, "Страница 40 (0x0800A000-0x0800A3FF) осталась как была")) << r.err;
    EXPECT_FALSE(Has(r, "Успешно")) << r.out;
    EXPECT_TRUE(Has(r, "стирание не завершено. Память платы может быть стёрта не полностью"))
        << r.out << r.err;
    const std::vector<uint8_t>& flash = chip.engine().flash();
    EXPECT_TRUE(AllErased(flash, 0x9C00, 0xA000));
    EXPECT_TRUE(AllErased(flash, 0xA400, 0xA800));
    EXPECT_EQ(flash[0xA000], sim::Stm32SimPatternByte(0x0800A000));
  }
}

// A chip whose flash size register tells less than it has: a mass erase takes
// all of it, so the summary names no range as erased, only what the register
// says and what was read back.
TEST(EraseCommand, Stm32MassEraseClaimsNoRangeItCannotKnow) {
  testing::TempDir dir;
  setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  sim::Stm32SimConfig config;
  config.faults.sizeRegisterKiB = 64;
  Stm32SimOnPty chip(config);
  ASSERT_GT(chip.port(), 0);
  Result r = RunCorvane(Args("erase --target stm32 --yes", chip.board().slavePath()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r,
                  "Итог: STM32F10x Medium density, стёрта вся FLASH (проверено "
                  "0x08000000-0x0800FFFF: 64 k по регистру размера FLASH) за "))
      << r.out;
  EXPECT_FALSE(Has(r, "стёрто 0x08000000")) << r.out;
  EXPECT_TRUE(AllErased(chip.engine().flash(), 0, 128 * 1024)) << "the chip erased all it has";

  r = RunCorvane(Args("erase --target stm32 --yes --json", chip.board().slavePath()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto json = testing::JsonReader::Parse(r.out);
  ASSERT_TRUE(json) << r.out;
  EXPECT_TRUE((*json)["massErase"].boolean);
  EXPECT_TRUE(json->has("range"));
  EXPECT_EQ((*json)["range"].kind, testing::Json::Kind::Null);
  EXPECT_EQ((*json)["checked"]["last"].number, 0x0800FFFF);
  unsetenv("XDG_STATE_HOME");
}

// The bootloader keeps its region: a range wholly in it is refused before
// anything is sent; one partly in it erases the rest and says which part was
// kept; a bootloader whose region reaches further (QL6) is found by reading
// back what was erased.
TEST(EraseCommand, Pic24SaysWhatTheBootloaderKept) {
  const auto ql6 = std::make_pair(0x0400u, 0x1FFFu);
  struct Case {
    std::pair<uint32_t, uint32_t> bootloader;
    const char* range;  // empty: the whole chip
    int status;
    const char* says;
    bool sent;
  } const cases[] = {
      {kBootloader, "0x0400-0x13ff", 1,
       "Диапазон 0x000400-0x0013ff лежит в области бутлоадера (0x000400-0x0013ff)", false},
      {kBootloader, "0x1000-0x17ff", 0,
       "стёрто 0x001000-0x0017ff, кроме области бутлоадера 0x001000-0x0013ff, за ", true},
      {ql6, "", 0, "стёрто 0x000000-0x00a7ff, кроме области бутлоадера 0x000400-0x001fff, за ",
       true},
      {ql6, "0x1400-0x17ff", 1, "Ничего не стёрто: адреса 0x001400-0x0017ff хранит бутлоадер",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    sim::Pic24SimBoard board({kFj64Ga002, 1, c.bootloader, {}});
    LoadProgram(board.engine());
    const auto before = Memory(board.engine());
    ASSERT_GT(board.Start(), 0);
    std::string words = "erase --target pic24 --yes";
    if (*c.range != '\0') words += std::string(" --range ") + c.range;
    const Result r = RunCorvane(Args(words, board.board().slavePath()));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(Has(r, c.says)) << r.out << r.err;
    EXPECT_EQ(Has(r, "Успешно"), c.status == 0) << r.out;
    EXPECT_EQ(board.engine().framesReceived() > 0, c.sent);
    board.Stop();
    const auto after = Memory(board.engine());
    for (uint32_t a = c.bootloader.first; a <= c.bootloader.second; a += 2)
      ASSERT_EQ(after[a / 2], before[a / 2]) << std::hex << a;
  }

  // The bytes erased, as the history records them, leave the kept part out.
  sim::Pic24SimBoard board({kFj64Ga002, 1, kBootloader, {}});
  ASSERT_GT(board.Start(), 0);
  const Result r = RunCorvane(
      Args("erase --target pic24 --yes --range 0x1000-0x17ff --json", board.board().slavePath()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto json = testing::JsonReader::Parse(r.out);
  ASSERT_TRUE(json) << r.out;
  EXPECT_EQ((*json)["bytesErased"].number, 2048);
  EXPECT_EQ((*json)["kept"]["first"].number, 0x1000);
  EXPECT_EQ((*json)["kept"]["last"].number, 0x13ff);
}

// A backup of a blank STM32 holds no data: it still says it is of STM32
// flash, and info and write refuse it before any port opens.
TEST(ReadCommand, BackupOfABlankStm32IsRefusedAsHoldingNoData) {
  testing::TempDir dir;
  const std::string backup = (dir.path() / "blank.hex").string();
  sim::Stm32SimConfig blank;
  blank.flashImage = {0xFF};
  Stm32SimOnPty a(blank), b(blank);
  ASSERT_GT(a.port(), 0);
  ASSERT_GT(b.port(), 0);
  Result r = RunCorvane(Args("read " + backup + " --target stm32", a.board().slavePath()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::ifstream in(backup);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, ":020000040800F2");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", backup}, Args("write " + backup, b.board().slavePath()),
        Args("verify " + backup, b.board().slavePath())}) {
    SCOPED_TRACE(args[0]);
    r = RunCorvane(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r, "В файле нет данных")) << r.out << r.err;
    EXPECT_FALSE(Has(r, "PIC24F")) << r.out << r.err;
  }
  EXPECT_EQ(b.engine().bytesMoved(), 0u) << "nothing was sent";
}

// Ctrl-C while the chip erases its one batch of pages: the run ends as a stop,
// saying the board may be erased in part, never "Успешно" nor a protection hint.
TEST(EraseCommand, AStopDuringTheEraseEndsAsAStop) {
  sim::Stm32SimConfig config;
  config.pageEraseTime = std::chrono::milliseconds(1500);
  Stm32SimOnPty chip(config);
  ASSERT_GT(chip.port(), 0);
  testing::ChildProcess erase(
      testing::kCorvaneProgram,
      Args("erase --target stm32 --yes --range 0x08000400-0x08000401", chip.board().slavePath()),
      {.input = "", .errors = testing::ChildOptions::Errors::kWithOutput});
  ASSERT_TRUE(testing::WaitFor([&] { return chip.engine().slowWorkCount() > 0; }));
  erase.Signal(SIGINT);
  EXPECT_EQ(erase.Finish(), 130) << erase.output();
  const std::string out = testing::WithoutStamps(erase.output());
  EXPECT_NE(out.find("Стирание прервано. Память платы может быть стёрта не полностью"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Успешно"), std::string::npos) << out;
  EXPECT_EQ(out.find("write protection"), std::string::npos) << out;
}

}  // namespace
}  // namespace corvane
