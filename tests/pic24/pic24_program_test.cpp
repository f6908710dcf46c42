// Whole write and verify runs against the simulated bootloader over a real
// pseudo-terminal: the log lines, the progress, the end call and the chip's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pic24/pic24_commands.h"
#include "pic24/pic24_program.h"
#include "pic24/pic24_sequence.h"
#include "ports/port_names.h"
#include "sim/pic24_sim.h"
#include "support/recorder.h"
#include "support/temp_port_map.h"
#include "support/wait_for.h"

namespace corvane {
namespace {

// Lets a test look at the world when the end call arrives.
class Recorder : public testing::Recorder {
 public:
  void ProgDone(const ProgrammingJob& job) override {
    if (atEnd) atEnd();
    testing::Recorder::ProgDone(job);
  }
  std::function<void()> atEnd;
};
using testing::Report;
using Lines = std::vector<std::string>;

constexpr uint16_t kFj64Ga006 = 0x0405;
constexpr uint16_t kF08Ka102 = 0x0D0A;

// Pieces of 16 bytes from `address` on, 8 addresses apart; each word of the form
// low, middle, upper, 00 as a compiler writes it.
void AddPieces(FirmwareImage& image, uint32_t address, size_t count, uint8_t seed = 0x11) {
  for (size_t i = 0; i < count; ++i) {
    ImagePiece piece{static_cast<uint32_t>(address + 8 * i), {}};
    for (size_t b = 0; b < 16; ++b)
      piece.data[b] = b % 4 == 3 ? 0 : static_cast<uint8_t>(seed + 7 * i + b);
    image.pieces.push_back(piece);
  }
}

// How many descriptors of this process are open on a device.
int DescriptorsOn(const std::filesystem::path& device) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == device) ++n;
  }
  return n;
}

std::string PortLine(int port) {
  return "0|Порт COM" + std::to_string(port) + ", скорость 57600";
}

class Pic24ProgramTest : public ::testing::Test {
 protected:
  // Starts a simulated board; the port number of the run.
  int StartBoard(sim::Pic24SimConfig config) {
    board_ = std::make_unique<sim::Pic24SimBoard>(std::move(config));
    job_.portNumber = board_->Start();
    job_.portDevice = ResolvePort(job_.portNumber).device;
    return job_.portNumber;
  }

  // Runs the sequence and checks what every run must keep: one end call, last,
  // and no descriptor left open.
  Lines Run(const FirmwareImage& image, bool verifyOnly) {
    job_.verifyOnly = verifyOnly;
    if (board_) {
      // The port is closed before the end call. The board keeps one descriptor
      // of its own, until it is unplugged.
      recorder_->atEnd = [this] {
        const sim::PtyBoard& pty = board_->board();
        EXPECT_EQ(DescriptorsOn(pty.slavePath()), pty.unplugged() ? 0 : 1 + held_)
            << "the port was open at the end call";
      };
    }
    const Verdict verdict = Pic24Program(job_, image);
    verdict_ = verdict;
    EXPECT_EQ(recorder_->endCount(), 1);
    EXPECT_TRUE(recorder_->endsWithEnd());
    const Lines lines = recorder_->lines();
    // The verdict agrees with the run's last word.
    EXPECT_EQ(verdict == Verdict::Succeeded, !lines.empty() && lines.back() == "1|Успешно");
    return lines;
  }

  std::vector<std::pair<uint32_t, uint32_t>> Progress() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Report& r : recorder_->reports())
      if (r.kind == Report::kProgress) out.emplace_back(r.done, r.total);
    return out;
  }

  void SetUp() override {
    job_.baudRate = 57600;
    Fresh();
  }

  // A new recorder for the next run.
  void Fresh() {
    recorder_ = std::make_unique<Recorder>();
    job_.logWindow = recorder_.get();
    job_.pageWindow = recorder_.get();
  }

  testing::TempPortMap map_;
  std::unique_ptr<Recorder> recorder_;
  ProgrammingJob job_;
  std::unique_ptr<sim::Pic24SimBoard> board_;
  int held_ = 0;                       // descriptors the test itself holds on the board's port
  Verdict verdict_ = Verdict::Failed;  // of the last run
};

TEST_F(Pic24ProgramTest, WritesThenVerifiesAFlashConfigPart) {
  const int port = StartBoard(
      {.deviceId = kFj64Ga006, .revision = 0x3003, .protect = std::nullopt, .faults = {}});
  ASSERT_GT(port, 0);
  // Left over from an earlier program: erased by the run, except the top block
  // that holds the configuration words.
  board_->engine().Load(0xA000, {0x12, 0x34, 0x56, 0x00});
  board_->engine().Load(0xA800, {0x12, 0x34, 0x56, 0x00});
  FirmwareImage image;
  AddPieces(image, 0x0000, 16);
  AddPieces(image, 0x0080, 16, 0x40);

  EXPECT_EQ(Run(image, false), (Lines{PortLine(port), "0|PIC24FJ64GA006", "0|Стирание...",
                                      "1|Успешно", "0|Запись", "1|Успешно"}));
  EXPECT_EQ(Progress(), (std::vector<std::pair<uint32_t, uint32_t>>{
                            {0, 0xA7FF}, {0xA7FF, 0xA7FF}, {0, 0xF8}, {0x80, 0xF8}, {0xF8, 0xF8}}));

  Fresh();
  EXPECT_EQ(Run(image, true),
            (Lines{PortLine(port), "0|PIC24FJ64GA006", "0|Сравнение", "1|Успешно"}));
  board_->Stop();
  const sim::Pic24SimEngine& chip = board_->engine();
  EXPECT_EQ(chip.Word(0x0000), (std::array<uint8_t, 4>{0x11, 0x12, 0x13, 0}));
  EXPECT_EQ(chip.Word(0x00FE), (std::array<uint8_t, 4>{0xB5, 0xB6, 0xB7, 0}));
  EXPECT_EQ(chip.Word(0xA000), (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0}));
  EXPECT_EQ(chip.Word(0xA800), (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0}));
}

TEST_F(Pic24ProgramTest, WritesAConfigMemoryPart) {
  const int port = StartBoard(
      {.deviceId = kF08Ka102, .revision = 0x0001, .protect = std::nullopt, .faults = {}});
  ASSERT_GT(port, 0);
  FirmwareImage image;
  AddPieces(image, 0x0000, 8);    // one row of a KA part
  AddPieces(image, 0x15C0, 8);    // the last row
  AddPieces(image, 0xF80000, 1);  // configuration memory: never written
  EXPECT_EQ(Run(image, false),
            (Lines{PortLine(port), "0|PIC24F08KA102", "0|Файл не содержит данных EEPROM",
                   "2|Файл содержит данные конфигурационной памяти!",
                   "2|Данные файла по адресам 0xf80000-0xf80007 (вне программной памяти) не "
                   "записываются",
                   "0|Стирание...", "1|Успешно", "0|Запись", "1|Успешно"}));
  const RunFacts facts = recorder_->facts();
  EXPECT_EQ(facts.bytesWritten, 16u * 16);
  EXPECT_EQ(facts.bytesSkipped, 16u);
  ASSERT_EQ(facts.skipped.size(), 1u);
  EXPECT_EQ(facts.skipped[0].firstByte, 0x1F00000u);
  EXPECT_EQ(facts.skipped[0].lastByte, 0x1F0000Fu);
  EXPECT_EQ(Progress().front(), (std::pair<uint32_t, uint32_t>{0, 0x15FF}));
  board_->Stop();
  EXPECT_EQ(board_->engine().Word(0x15FE), (std::array<uint8_t, 4>{0x4E, 0x4F, 0x50, 0}));
}

// A file of runs of pieces given to a chip, and the lines of the run after the
// part name.
struct FileCase {
  const char* name;
  uint16_t id;
  bool verifyOnly;
  std::vector<std::pair<uint32_t, size_t>> pieces;  // runs of pieces: address, count
  Lines after;
};

FirmwareImage ImageOf(const FileCase& c) {
  FirmwareImage image;
  for (const auto& [address, count] : c.pieces)
    AddPieces(image, address, count);
  return image;
}

// Files the chip cannot take are refused before the erase, and nothing that
// changes the chip is sent: the chip keeps what it held.
TEST_F(Pic24ProgramTest, FilesRefusedBeforeTheErase) {
  const std::string kNoProgram = "2|Файл не содержит данных программной памяти!";
  const FileCase cases[] = {
      {"configuration only, write",
       kF08Ka102,
       false,
       {{0xF80000, 2}},
       {kNoProgram, "0|Файл не содержит данных EEPROM",
        "2|Файл содержит данные конфигурационной памяти!",
        "2|Данные файла по адресам 0xf80000-0xf8000f (вне программной памяти) не записываются",
        "3|Ошибка данных"}},
      {"a file for a larger chip, write",
       0x0444,  // PIC24FJ16GA002, program memory up to 0x2BFF
       false,
       {{0x0000, 16}, {0x2C00, 16}},
       {"3|Файл содержит данные по адресам 0x002c00-0x002c7f, выше программной памяти чипа (до "
        "0x002bff): файл не для этого чипа"}},
      {"a file for a larger chip, verify",
       0x0444,
       true,
       {{0x0000, 16}, {0x8000, 1}},
       {"3|Файл содержит данные по адресам 0x008000-0x008007, выше программной памяти чипа (до "
        "0x002bff): файл не для этого чипа"}},
      {"a piece that runs over the last address",
       0x0444,
       false,
       {{0x2BFA, 1}},
       {"2|Файл содержит данные конфигурационной памяти!",
        "3|Файл содержит данные по адресам 0x002c00-0x002c01, выше программной памяти чипа (до "
        "0x002bff): файл не для этого чипа"}},
      {"a block that is not whole rows",
       kFj64Ga006,
       false,
       {{0x000, 2}, {0x100, 1}},
       {"3|Данные программной памяти не составляют целых строк по 256 байт: адрес 0x000010"}},
      {"a block off the row boundary",
       kFj64Ga006,
       false,
       {{0x000, 16}, {0x140, 16}},
       {"3|Данные программной памяти не составляют целых строк по 256 байт: адрес 0x000140"}},
      {"a row of a KA part cut short",
       kF08Ka102,
       false,
       {{0x0040, 12}},
       {"0|Файл не содержит данных EEPROM",
        "3|Данные программной памяти не составляют целых строк по 128 байт: адрес 0x0000a0"}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const int port =
        StartBoard({.deviceId = c.id, .revision = 1, .protect = std::nullopt, .faults = {}});
    ASSERT_GT(port, 0);
    board_->engine().Load(0x0000, {0x12, 0x34, 0x56, 0x00});
    const Lines lines = Run(ImageOf(c), c.verifyOnly);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), c.after);
    board_->Stop();
    // Only the identifier was read.
    EXPECT_EQ(board_->engine().framesReceived(), 1u);
    EXPECT_EQ(board_->engine().Word(0x0000), (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0}));
  }
}

// Every piece of the file the run does not write is named with its range, after
// the lines about configuration and EEPROM data; data EEPROM is the file's own
// business on the parts that have it, not a reason to refuse the file.
TEST_F(Pic24ProgramTest, NamesEveryRangeItDoesNotWrite) {
  const std::string kEeprom = "2|Файл содержит данные EEPROM, не реализовано";
  const std::string kConfig = "2|Файл содержит данные конфигурационной памяти!";
  const FileCase cases[] = {
      {"a KA part: EEPROM, beyond user memory, configuration memory",
       kF08Ka102,
       false,
       {{0x0000, 8}, {0x7FFE00, 2}, {0x800000, 1}, {0xF80000, 2}},
       {kEeprom, kConfig,
        "2|Данные файла по адресам 0x7ffe00-0x7ffe0f (EEPROM данных) не записываются",
        "2|Данные файла по адресам 0x800000-0x800007 (вне программной памяти) не записываются",
        "2|Данные файла по адресам 0xf80000-0xf8000f (вне программной памяти) не записываются",
        "0|Стирание...", "1|Успешно", "0|Запись", "1|Успешно"}},
      {"a KA part, verify",
       kF08Ka102,
       true,
       {{0x0000, 8}, {0x7FFE00, 1}},
       {kEeprom, "2|Данные файла по адресам 0x7ffe00-0x7ffe07 (EEPROM данных) не проверяются",
        "0|Сравнение", "1|Успешно"}},
      {"a part with its configuration words in program memory",
       kFj64Ga006,
       false,
       {{0x0000, 16}, {0xAB80, 16}, {0xF80000, 1}, {0xFF0000, 1}},
       {kConfig,
        "2|Данные файла по адресам 0xf80000-0xf80007 (вне программной памяти) не записываются",
        "2|Данные файла по адресам 0xff0000-0xff0007 (вне программной памяти) не записываются",
        "0|Стирание...", "1|Успешно", "0|Запись", "1|Успешно"}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_GT(StartBoard({.deviceId = c.id, .revision = 1, .protect = std::nullopt, .faults = {}}),
              0);
    const FirmwareImage image = ImageOf(c);
    if (c.verifyOnly) {
      for (const ImagePiece& piece : SelectPieces(image, 0, 0x7FFE00))
        board_->engine().Load(piece.address, {piece.data.begin(), piece.data.end()});
    }
    const Lines lines = Run(image, c.verifyOnly);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), c.after);
    board_->Stop();
  }
}

// Records shorter than a piece leave bytes the file does not give: they are
// written erased and never compared, so the chip may hold anything there.
TEST_F(Pic24ProgramTest, ComparesOnlyTheBytesTheFileGives) {
  ASSERT_GT(
      StartBoard({.deviceId = kFj64Ga006, .revision = 1, .protect = std::nullopt, .faults = {}}),
      0);
  FirmwareImage image;
  AddPieces(image, 0x0000, 16);
  ImagePiece& last = image.pieces.back();  // its last word is not in the file
  last.given = 0x0FFF;
  std::fill(last.data.begin() + 12, last.data.end(), 0xFF);
  EXPECT_EQ(Run(image, false).back(), "1|Успешно");
  EXPECT_EQ(recorder_->facts().bytesWritten, 16u * 16 - 4);
  EXPECT_EQ(board_->engine().Word(0x7E), (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0}));

  // Another program's word where the file has none passes; a changed word of the
  // file is found (at the block's address plus the bytes that compared equal).
  board_->engine().Load(0x7E, {0x12, 0x34, 0x56, 0x00});
  Fresh();
  EXPECT_EQ(Run(image, true).back(), "1|Успешно");
  board_->engine().Load(0x7C, {0x12, 0x34, 0x56, 0x00});
  Fresh();
  const Lines lines = Run(image, true);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "3|Ошибка проверки, адрес 0x0000f8."),
            lines.end());
}

// A file whose configuration words sit where a chip of another size keeps them
// is written all the same (it may be meant), with a warning naming both, when
// the request does not ask for a refusal (the desktop page's never does).
TEST_F(Pic24ProgramTest, WarnsOfAFileBuiltForAChipOfAnotherSize) {
  const int port =
      StartBoard({.deviceId = 0x101F, .revision = 1, .protect = std::nullopt, .faults = {}});
  ASSERT_GT(port, 0);
  FirmwareImage image;
  AddPieces(image, 0x0000, 16);
  AddPieces(image, 0xAB80, 16);  // the row with the configuration words of a 64 KiB part
  EXPECT_EQ(Run(image, false),
            (Lines{PortLine(port), "0|PIC24FJ256GB110",
                   "2|Конфигурационные слова файла стоят там, где их хранят PIC24FJ64GA006, "
                   "PIC24FJ64GA008, PIC24FJ64GA010, PIC24FJ64GA002, PIC24FJ64GA004, "
                   "PIC24FJ64GB106, PIC24FJ64GB108, PIC24FJ64GB110, а не PIC24FJ256GB110: файл, "
                   "возможно, собран для другого чипа",
                   "0|Стирание...", "1|Успешно", "0|Запись", "1|Успешно"}));
}

// The dump lines of a block as the sequence logs them.
Lines DumpLines(const std::vector<uint8_t>& bytes) {
  Lines out;
  for (size_t line = 0; line < bytes.size(); line += 16) {
    std::string text = "0|";
    for (size_t i = line; i < line + 16; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%2.2x ", bytes[i]);
      text += hex;
    }
    out.push_back(text);
  }
  return out;
}

TEST_F(Pic24ProgramTest, VerifyShowsTheBootloaderEdgeHintAndBothBlocks) {
  // A board whose bootloader reaches up to 0x1FFF, and a file that starts at 0x1400.
  const int port = StartBoard({.deviceId = kFj64Ga006,
                               .revision = 0x3003,
                               .protect = std::make_pair(0x0400u, 0x1FFFu),
                               .faults = {}});
  FirmwareImage image;
  AddPieces(image, 0x1400, 16);
  const Lines lines = Run(image, true);

  Lines expected{PortLine(port),
                 "0|PIC24FJ64GA006",
                 "0|Сравнение",
                 "3|Ошибка проверки",
                 "3|Ошибка проверки, адрес 0x001400.\n\nВозможно, вы пытаетесь загрузить "
                 "прошивку QL5 на плату с бутлоадером QL6",
                 "0|Данные из файла"};
  std::vector<uint8_t> file, device;
  for (const ImagePiece& piece : image.pieces)
    file.insert(file.end(), piece.data.begin(), piece.data.end());
  for (uint32_t a = 0x1400; a < 0x1480; a += 2) {
    const auto word = sim::Pic24SimBootloaderWord(a);
    device.insert(device.end(), word.begin(), word.end());
  }
  for (const std::string& line : DumpLines(file))
    expected.push_back(line);
  expected.push_back("0|Запрограммированные данные");
  for (const std::string& line : DumpLines(device))
    expected.push_back(line);
  // Last, the first differing instruction word in program-memory terms.
  char first[256];
  std::snprintf(first, sizeof first,
                "3|Первое различие: слово программной памяти по адресу 0x001400, в файле 0x%.6x, "
                "в микросхеме 0x%.6x",
                file[0] | file[1] << 8 | file[2] << 16,
                device[0] | device[1] << 8 | device[2] << 16);
  expected.push_back(first);
  EXPECT_EQ(lines, expected);
}

TEST_F(Pic24ProgramTest, MismatchesAndRowRules) {
  struct Case {
    const char* name;
    bool verifyOnly;
    std::vector<std::pair<uint32_t, size_t>> pieces;  // runs of pieces: address, count
    std::optional<uint32_t> stuck;                    // a cell that does not program
    std::optional<uint32_t> flipped;                  // a byte of the chip that differs
    Lines tail;                                       // the last lines of the run, before any dumps
    size_t dumpLines;                                 // the labelled dumps
    // The line after them that names the first difference in program-memory
    // terms: the word at 0x802 (byte 5 of the block is its middle byte).
    std::optional<std::string> firstDifference = std::nullopt;
    std::optional<size_t> shortReads = std::nullopt;  // reads answer at most this many words
  };
  const Case cases[] = {
      {"verify: difference in byte 5 of the block at 0x800",
       true,
       {{0x0800, 16}},
       std::nullopt,
       0x0805,
       {"3|Ошибка проверки", "3|Ошибка проверки, адрес 0x000805."},
       2 + 2 * 16,
       "3|Первое различие: слово программной памяти по адресу 0x000802, в файле 0x171615, в "
       "микросхеме 0x179615"},
      {"write: a cell that does not program",
       false,
       {{0x0000, 32}},
       0x0086,
       std::nullopt,
       {"1|Успешно", "0|Запись", "3|Ошибка проверки"},
       0,
       "3|Первое различие: слово программной памяти по адресу 0x000086, в файле 0x8f8e8d, в "
       "микросхеме 0xffffff"},
      {"verify: blocks of 2 and 1 pieces compare",
       true,
       {{0x000, 2}, {0x100, 1}},
       std::nullopt,
       std::nullopt,
       {"0|Сравнение", "1|Успешно"},
       0},
      {"verify: 17 pieces make blocks of 16 and 1",
       true,
       {{0x000, 17}},
       std::nullopt,
       std::nullopt,
       {"0|Сравнение", "1|Успешно"},
       0},
      {"verify: a reply that carries less than the block",
       true,
       {{0x000, 16}},
       std::nullopt,
       std::nullopt,
       {"0|Сравнение", "3|Нет связи", "3|Ошибка, адрес 0x000000."},
       0,
       std::nullopt,
       60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    sim::Pic24SimConfig config{
        .deviceId = kFj64Ga006, .revision = 0x3003, .protect = std::nullopt, .faults = {}};
    config.faults.stuckAddress = c.stuck;
    config.faults.shortReads = c.shortReads;
    ASSERT_GT(StartBoard(config), 0);
    FirmwareImage image;
    for (const auto& [address, count] : c.pieces)
      AddPieces(image, address, count);
    if (c.verifyOnly) {
      // The chip holds the file already, but for the byte a case changes.
      for (const ImagePiece& piece : image.pieces) {
        std::vector<uint8_t> bytes(piece.data.begin(), piece.data.end());
        if (c.flipped && *c.flipped - piece.address < 8) bytes[*c.flipped - piece.address] ^= 0x80;
        board_->engine().Load(piece.address, bytes);
      }
    }
    Lines lines = Run(image, c.verifyOnly);
    if (c.firstDifference) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), *c.firstDifference);
      lines.pop_back();
    }
    ASSERT_GE(lines.size(), c.tail.size() + c.dumpLines);
    const auto tailEnd = lines.end() - static_cast<long>(c.dumpLines);
    EXPECT_EQ(Lines(tailEnd - static_cast<long>(c.tail.size()), tailEnd), c.tail);
    const std::vector<std::pair<uint32_t, uint32_t>> progress = Progress();
    if (c.pieces.size() == 2) {
      // Blocks at 0x000 and 0x100, whatever the mode.
      EXPECT_EQ(progress.back().first, c.verifyOnly ? 0x100u : 0u);
    }
    board_->Stop();
  }
}

TEST_F(Pic24ProgramTest, RunsThatEndBeforeTheChipIsKnown) {
  struct Case {
    const char* name;
    uint16_t id;
    sim::Pic24SimFaults faults;
    bool holdPort;
    Lines after;  // the lines after the port line
  };
  sim::Pic24SimFaults damagedThenGood, noisy;
  damagedThenGood.badChecksumAt = 1;
  noisy.garbageAt = 0;
  const Case cases[] = {
      {"unknown identifier",
       0x1234,
       {},
       false,
       {"3|Неизвестный чип, идентификатор 0x1234, не поддерживается"}},
      {"damaged reply, sent again",
       kFj64Ga006,
       damagedThenGood,
       false,
       {"0|PIC24FJ64GA006", "2|Файл не содержит данных программной памяти!", "0|Сравнение",
        "3|Ошибка данных", "3|Ошибка, адрес 0x000000."}},
      {"noise before every reply",
       kFj64Ga006,
       noisy,
       false,
       {"0|PIC24FJ64GA006", "2|Файл не содержит данных программной памяти!", "0|Сравнение",
        "3|Ошибка данных", "3|Ошибка, адрес 0x000000."}},
      {"port held by another program", kFj64Ga006, {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const int port =
        StartBoard({.deviceId = c.id, .revision = 1, .protect = std::nullopt, .faults = c.faults});
    ASSERT_GT(port, 0);
    SerialPort other;
    if (c.holdPort) {
      ASSERT_TRUE(other.Open(ResolvePort(port).device));
    }
    held_ = c.holdPort ? 1 : 0;
    Lines expected{c.holdPort ? "3|Не могу открыть порт COM" + std::to_string(port)
                              : PortLine(port)};
    if (c.holdPort) expected.push_back("3|" + PortOpenFailureReason(job_.portDevice, EBUSY));
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(Run(FirmwareImage{}, true), expected);
    board_->Stop();
  }
}

TEST_F(Pic24ProgramTest, PortsThatCannotBeUsed) {
  job_.portNumber = 0;
  job_.portDevice = ResolvePort(job_.portNumber).device;
  EXPECT_EQ(Run({}, false), (Lines{"3|Неправильный номер порта 0"}));
  Fresh();
  job_.portNumber = 12;  // not in the map
  job_.portDevice = ResolvePort(job_.portNumber).device;
  EXPECT_EQ(Run({}, false),
            (Lines{"3|Не могу открыть порт COM12", "3|Порт не найден: его нет в списке портов"}));
}

TEST_F(Pic24ProgramTest, UnplugInTheMiddleOfAWrite) {
  sim::Pic24SimConfig config{
      .deviceId = kFj64Ga006, .revision = 1, .protect = std::nullopt, .faults = {}};
  // The identifier read and the erase are 18 bytes, each block's write and read
  // some 275: the adapter goes in the middle of the third block's write.
  config.faults.unplugAfterBytes = 700;
  const int port = StartBoard(config);
  FirmwareImage image;
  AddPieces(image, 0x0000, 64);
  EXPECT_EQ(Run(image, false),
            (Lines{PortLine(port), "0|PIC24FJ64GA006", "0|Стирание...", "1|Успешно", "0|Запись",
                   "3|Нет связи", "3|Ошибка, адрес 0x000100."}));
}

TEST_F(Pic24ProgramTest, SilentDeviceGivesUpAfterTwoAttempts) {
  sim::Pic24SimConfig config{
      .deviceId = kFj64Ga006, .revision = 1, .protect = std::nullopt, .faults = {}};
  config.faults.silentAfter = 0;
  const int port = StartBoard(config);
  const auto start = std::chrono::steady_clock::now();
  const Lines lines = Run({}, false);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  // After the failure, what to check: the port as the system names it, power,
  // the bootloader, the speed.
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 2),
            (Lines{PortLine(port), "3|Ошибка чтения DeviceID"}));
  EXPECT_EQ(lines[2].rfind("3|Проверьте: к порту COM" + std::to_string(port) + " (", 0), 0u)
      << lines[2];
  board_->Stop();
  EXPECT_EQ(board_->engine().framesReceived(), 2u);
}

// A stop asked while the board is silent ends the run at the next attempt
// rather than after every attempt has timed out.
TEST_F(Pic24ProgramTest, StopAskedWhileTheBoardIsSilentEndsBeforeTheRetry) {
  sim::Pic24SimConfig config{
      .deviceId = kFj64Ga006, .revision = 1, .protect = std::nullopt, .faults = {}};
  config.faults.silentAfter = 0;
  const int port = StartBoard(config);
  int calls = 0;
  job_.stopCheck = [&calls] { return ++calls > 1; };  // asked once the wait began
  EXPECT_EQ(Run({}, false), (Lines{PortLine(port), "2|Прервано пользователем"}));
  EXPECT_EQ(verdict_, Verdict::Stopped);
  board_->Stop();
  EXPECT_EQ(board_->engine().framesReceived(), 1u);
}

TEST_F(Pic24ProgramTest, StopAskedDuringEraseOrBlocks) {
  struct Case {
    int stopAtCall;  // asked once before identification, twice by the erase, then per block
    Lines tail;
  };
  const Case cases[] = {
      {1, {"0|Порт COM", "2|Прервано пользователем"}},  // before the chip is asked anything
      {2, {"0|Стирание...", "2|Прервано пользователем"}},
      {3, {"0|Стирание...", "2|Прервано пользователем"}},
      // The block cut short is no "Ошибка, адрес": the stop says what happened.
      {5, {"0|Запись", "2|Прервано пользователем"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAtCall);
    Fresh();
    ASSERT_GT(
        StartBoard({.deviceId = kFj64Ga006, .revision = 1, .protect = std::nullopt, .faults = {}}),
        0);
    int calls = 0;
    job_.stopCheck = [&calls, &c] { return ++calls >= c.stopAtCall; };
    FirmwareImage image;
    AddPieces(image, 0x0000, 48);
    Lines lines = Run(image, false);
    ASSERT_GE(lines.size(), c.tail.size());
    if (c.stopAtCall == 1) lines.front().resize(std::string("0|Порт COM").size());
    EXPECT_EQ(Lines(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
    EXPECT_EQ(verdict_, Verdict::Stopped);
    board_->Stop();
  }
}

// The fourth byte of a word in the file (the phantom byte, which the chip reads
// back as 0) has no place in the 24-bit word: a difference there is named as
// that byte, not as two equal words.
TEST_F(Pic24ProgramTest, ADifferenceInThePhantomByteIsNamedAsSuch) {
  ASSERT_GT(
      StartBoard({.deviceId = kFj64Ga006, .revision = 1, .protect = std::nullopt, .faults = {}}),
      0);
  FirmwareImage image;
  AddPieces(image, 0x0800, 16);
  for (const ImagePiece& piece : image.pieces)
    board_->engine().Load(piece.address, {piece.data.begin(), piece.data.end()});
  image.pieces[0].data[7] = 0x5A;  // the word at 0x802
  const Lines lines = Run(image, true);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "3|Первое различие: слово программной памяти по адресу 0x000802, его четвёртый байт в "
            "файле HEX: в файле 0x5a, в микросхеме 0x00");
}

// A line that is not clean: replies that come late (after the one-second wait,
// so the request is sent again and answered twice), replies that come twice,
// frames of an earlier conversation, replies in small pieces with pauses. Each
// reply must be matched with its own request, or every later block is compared
// with the wrong data.
TEST_F(Pic24ProgramTest, RepliesAreMatchedToTheirRequestsOnAnAdversarialLine) {
  struct Case {
    const char* name;
    bool verifyOnly;
    std::vector<std::string> faults;
    Lines tail;
  };
  // Frames as the board counts them: 1 the identifier; in verify mode 2 the read
  // of block 0x000 (answered late, so 3 is its repetition), 4 and 5 the reads of
  // 0x080 and 0x100.
  const Case cases[] = {
      {"verify, one wrong word in the last block",
       true,
       {"late:2", "duplicate:4", "stale:5"},
       {"3|Ошибка проверки", "3|Ошибка проверки, адрес 0x000105."}},
      {"write, replies trickle and repeat",
       false,
       {"trickle:20", "duplicate:2", "duplicate:4", "stale:6", "late:7"},
       {"0|Запись", "1|Успешно"}},
      // A one-wire adapter hands each request back ahead of its reply: the
      // echo of a read is a well-formed reply without data, that of a write a
      // well-formed reply of its own.
      {"write, one-wire line", false, {"echo"}, {"0|Запись", "1|Успешно"}},
      {"write, one-wire line, replies trickle and come late",
       false,
       {"echo", "trickle:20", "duplicate:2", "late:7"},
       {"0|Запись", "1|Успешно"}},
      {"verify, one-wire line",
       true,
       {"echo"},
       {"3|Ошибка проверки", "3|Ошибка проверки, адрес 0x000105."}},
      // A bootloader whose replies do not repeat the request (a read's leading
      // bytes its own, a write or erase answered by an empty frame): any correct
      // frame is its reply.
      {"write, replies that do not repeat the request",
       false,
       {"plain"},
       {"0|Запись", "1|Успешно"}},
      {"verify, replies that do not repeat the request",
       true,
       {"plain", "echo"},
       {"3|Ошибка проверки", "3|Ошибка проверки, адрес 0x000105."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    sim::Pic24SimConfig config{
        .deviceId = kFj64Ga006, .revision = 1, .protect = std::nullopt, .faults = {}};
    for (const std::string& fault : c.faults)
      ASSERT_TRUE(sim::ParsePic24SimFault(fault, config.faults));
    ASSERT_GT(StartBoard(config), 0);
    FirmwareImage image;
    AddPieces(image, 0x0000, 48);
    if (c.verifyOnly) {
      for (const ImagePiece& piece : image.pieces) {
        std::vector<uint8_t> bytes(piece.data.begin(), piece.data.end());
        if (piece.address == 0x0100) bytes[5] ^= 0x80;
        board_->engine().Load(piece.address, bytes);
      }
    }
    const Lines lines = Run(image, c.verifyOnly);
    // The labelled dumps, then the line that names the first difference.
    const size_t dumps = c.verifyOnly ? 2 + 2 * 16 + 1 : 0;
    ASSERT_GE(lines.size(), c.tail.size() + dumps);
    const auto tailEnd = lines.end() - static_cast<long>(dumps);
    EXPECT_EQ(Lines(tailEnd - static_cast<long>(c.tail.size()), tailEnd), c.tail);
    board_->Stop();
  }
}

// A client killed in the middle of a write leaves the board's reply queued and
// half a frame at the board; the next run must not take that reply for its own,
// nor send any request twice (as it would after a time-out).
TEST_F(Pic24ProgramTest, ARunAfterAKilledWriteSucceedsAtOnce) {
  const sim::Pic24SimConfig config{
      .deviceId = kFj64Ga006, .revision = 1, .protect = std::nullopt, .faults = {}};
  FirmwareImage image;
  AddPieces(image, 0x0000, 16);
  // The frames of the same run on a board nobody talked to before.
  ASSERT_GT(StartBoard(config), 0);
  ASSERT_EQ(Run(image, false).back(), "1|Успешно");
  board_->Stop();
  const size_t framesOfTheRun = board_->engine().framesReceived();

  Fresh();
  const int port = StartBoard(config);
  ASSERT_GT(port, 0);
  {
    SerialPort killed;
    ASSERT_TRUE(killed.Open(job_.portDevice));
    ASSERT_TRUE(killed.SetTimeouts({.readTimeoutMs = 1000}));
    std::vector<uint8_t> write{0x02, 0x01, 0x00, 0x00, 0x00};
    write.resize(5 + 256, 0x00);
    const std::vector<uint8_t> frame = Pic24EncodeFrame(write.data(), write.size());
    ASSERT_EQ(killed.Write(frame.data(), frame.size()), static_cast<long>(frame.size()));
    ASSERT_EQ(killed.Write(frame.data(), frame.size() / 2), static_cast<long>(frame.size() / 2));
    // Gone before reading the reply, which stays queued for whoever opens next.
    PortStatus status;
    ASSERT_TRUE(
        testing::WaitFor([&] { return !killed.GetStatus(status) || status.bytesWaiting > 0; }));
    ASSERT_GT(status.bytesWaiting, 0u);
  }
  EXPECT_EQ(Run(image, false), (Lines{PortLine(port), "0|PIC24FJ64GA006", "0|Стирание...",
                                      "1|Успешно", "0|Запись", "1|Успешно"}));
  board_->Stop();
  // The killed client's one whole frame, then the run's own.
  EXPECT_EQ(board_->engine().framesReceived(), framesOfTheRun + 1);
}

}  // namespace
}  // namespace corvane
