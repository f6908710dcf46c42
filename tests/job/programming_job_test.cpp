#include "job/programming_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image/firmware_image.h"
#include "image/hex_reader.h"
#include "image/hex_text.h"
#include "ports/port_names.h"
#include "support/recorded_job.h"
#include "support/recorder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::HexData;
using testing::HexRecord;
using testing::HexStart;
using testing::HexUpper;
using testing::kHexEnd;
using testing::RecordedJob;
using testing::Recorder;
using testing::Report;

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// Which hand-off a run took and what it was given. The stand-ins talk to no
// board: they only note the call and end the run, as the real sequences must.
struct Handoff {
  enum Kind { kNone, kPic24, kStm32 } kind = kNone;
  std::vector<uint32_t> addresses;  // the PIC24F image's pieces
};

struct JobCase {
  const char* name;
  std::optional<std::string> file;  // no file: the path does not exist
  std::vector<std::string> lines;   // "level|text"
  Handoff::Kind handoff;
  std::vector<uint32_t> pic24Addresses = {};
  bool stopAsked = false;  // the user has asked to stop before the run began
};

std::vector<JobCase> JobCases() {
  const std::string readError = "3|Ошибка чтения файла";
  const std::string boot0 = "2|Файл бутлоадера STM32. Установите высокий сигнал BOOT0!";
  const std::string stm32App = "0|Файл прошивки STM32";
  return {
      {"missing file", std::nullopt, {readError, "3|{path}: файл не найден"}, Handoff::kNone},
      {"empty file",
       "",
       {readError, "3|{path}: файл кончается без записи конца файла"},
       Handoff::kNone},
      {"no end record",
       Lines({HexData(0), HexData(0x10)}),
       {readError, "3|{path}: файл кончается без записи конца файла"},
       Handoff::kNone},
      {"last data record without a line feed",
       Lines({HexData(0)}) + HexData(0x10),
       {"3|Неверный формат файла, строка 2"},
       Handoff::kNone},
      {"bad checksum on line 7",
       Lines({HexData(0), HexData(0x10), HexData(0x20), HexData(0x30), HexData(0x40), HexData(0x50),
              ":00000001FE"}),
       {"3|Неверный формат файла, строка 7"},
       Handoff::kNone},
      // Short records pass only because a bootloader file is not read again.
      {"bootloader file, read once",
       Lines({HexUpper(0x0800), HexData(0x0000, 8), kHexEnd}),
       {boot0, "0|Исполняемый адрес 0xffffffff"},
       Handoff::kStm32},
      {"bootloader range wins over the application range",
       Lines({HexUpper(0x0800), HexData(0x0400), HexData(0x03F0), HexStart(0x0800ABCD), kHexEnd}),
       {boot0, "0|Исполняемый адрес 0x0800abcd"},
       Handoff::kStm32},
      {"one piece in range is enough",
       Lines({HexData(0x0000), HexUpper(0x0800), HexData(0x0200), kHexEnd}),
       {boot0, "0|Исполняемый адрес 0xffffffff"},
       Handoff::kStm32},
      {"application file",
       Lines({HexUpper(0x0801), HexData(0xFFF0), HexUpper(0x0800), HexData(0x0400),
              HexStart(0x08000401), kHexEnd}),
       {stm32App, "0|Исполняемый адрес 0x08000401"},
       Handoff::kStm32},
      // Records of every length are read alike, by the desktop's identification too.
      {"application file with short and long records",
       Lines(
           {HexUpper(0x0800), HexData(0x0400), HexData(0x0410, 8), HexData(0x0418, 255), kHexEnd}),
       {stm32App, "0|Исполняемый адрес 0xffffffff"},
       Handoff::kStm32},
      // Any address in STM32 flash or system memory means STM32.
      {"application data only above the first 128 KiB",
       Lines({HexUpper(0x0803), HexData(0x0000), HexStart(0x08030101), kHexEnd}),
       {stm32App, "0|Исполняемый адрес 0x08030101"},
       Handoff::kStm32},
      {"option bytes in system memory",
       Lines({HexUpper(0x1FFF), HexData(0xF800, 4), kHexEnd}),
       {stm32App, "0|Исполняемый адрес 0xffffffff"},
       Handoff::kStm32},
      {"a long record that reaches into the first kilobyte from below",
       Lines({HexUpper(0x07FF), HexData(0xFFF8, 32), kHexEnd}),
       {boot0, "0|Исполняемый адрес 0xffffffff"},
       Handoff::kStm32},
      {"just below STM32 flash is PIC24F",
       Lines({HexUpper(0x07FF), HexData(0xFFF0), kHexEnd}),
       {},
       Handoff::kPic24,
       {0x03FFFFF8}},
      {"PIC24F firmware gets program-memory addresses",
       Lines({HexData(0x2810), HexData(0x2800), kHexEnd}),
       {},
       Handoff::kPic24,
       {0x1400, 0x1408}},
      // Nothing says which chip a file without data is for, and nothing in it
      // could be written: it is refused before any port opens.
      {"only the end record",
       Lines({kHexEnd}),
       {"3|В файле нет данных: ни одной записи данных, записывать и сравнивать нечего"},
       Handoff::kNone},
      {"only an STM32 address record",
       Lines({HexUpper(0x0800), kHexEnd}),
       {"3|В файле нет данных: ни одной записи данных, записывать и сравнивать нечего"},
       Handoff::kNone},
      // Records of 4, 8 and 32 bytes are cut into the 16-byte pieces of the run.
      {"PIC24F configuration record of 4 bytes",
       Lines({HexData(0x2800), HexUpper(0x0001), HexRecord(0, 0x57F8, {0xFF, 0x3F, 0xFF, 0}),
              kHexEnd}),
       {},
       Handoff::kPic24,
       {0x1400, 0xABF8}},
      {"PIC24F records of 8 and 32 bytes",
       Lines({HexData(0x2800, 8), HexData(0x2808, 8), HexData(0x2810, 32), kHexEnd}),
       {},
       Handoff::kPic24,
       {0x1400, 0x1408, 0x1410}},
      // The same data twice is one piece; different data for one address refuse the file.
      {"the same record twice",
       Lines({HexData(0x2800), HexData(0x2800), kHexEnd}),
       {},
       Handoff::kPic24,
       {0x1400}},
      {"two records giving one address different data",
       Lines({HexData(0x2800), HexData(0x2810), HexRecord(0, 0x2814, {4, 5, 6, 7, 9}), kHexEnd}),
       {"3|Неверный формат файла, строка 3",
        "3|Строки 2 и 3 задают разные данные для адреса 0x00002818"},
       Handoff::kNone},
      {"a stop asked while the file is read",
       Lines({HexData(0x2800), kHexEnd}),
       {"2|Прервано пользователем"},
       Handoff::kNone,
       {},
       true},
  };
}

class ProgrammingJobTest : public ::testing::Test {
 protected:
  // Runs a job on `file` with recording hand-offs.
  Handoff Run(const std::optional<std::string>& file, Recorder& recorder, Verdict& result,
              bool stopAsked = false) {
    ProgrammingJob job = RecordedJob(recorder, 3);
    if (stopAsked) job.stopCheck = [] { return true; };
    job.filePath = (dir_.path() / "firmware.hex").string();
    std::filesystem::remove(job.filePath);
    if (file) std::ofstream(job.filePath, std::ios::binary) << *file;

    Handoff taken;
    ProgramHandoffs handoffs;
    handoffs.pic24 = [&](const ProgrammingJob& j, const FirmwareImage& image) {
      EXPECT_EQ(&j, &job);
      taken.kind = Handoff::kPic24;
      for (const ImagePiece& piece : image.pieces)
        taken.addresses.push_back(piece.address);
      j.pageWindow->ProgDone(j);
      return Verdict::Succeeded;
    };
    handoffs.stm32 = [&](const ProgrammingJob& j, const ByteImage& given) {
      EXPECT_EQ(&j, &job);
      taken.kind = Handoff::kStm32;
      // The run gets the file its target was chosen by, whole.
      ByteImage read;
      EXPECT_EQ(ReadHexFileBytes(j.filePath, read), READ_OK);
      EXPECT_EQ(given.bytes, read.bytes);
      EXPECT_EQ(given.segments.size(), read.segments.size());
      EXPECT_EQ(given.startAddress, read.startAddress);
      j.pageWindow->ProgDone(j);
      return Verdict::Stopped;
    };
    result = RunProgrammingJob(job, handoffs);
    for (const Report& r : recorder.reports()) {
      if (r.kind == Report::kProgDone) {
        EXPECT_EQ(r.job, &job);
      }
    }
    return taken;
  }

  testing::TempDir dir_{"corvane-job"};
};

TEST_F(ProgrammingJobTest, ChoosesTheTargetAndLogsAsTheUserSeesIt) {
  for (const JobCase& c : JobCases()) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    Verdict result = Verdict::Succeeded;
    const Handoff taken = Run(c.file, recorder, result, c.stopAsked);
    std::vector<std::string> expected = c.lines;
    for (std::string& line : expected)
      if (const size_t at = line.find("{path}"); at != std::string::npos)
        line.replace(at, 6, (dir_.path() / "firmware.hex").string());
    EXPECT_EQ(recorder.lines(), expected);
    EXPECT_EQ(taken.kind, c.handoff);
    EXPECT_EQ(taken.addresses, c.pic24Addresses);
    // The hand-off's verdict is the run's; a run that ends on the file failed,
    // unless it was stopped.
    EXPECT_EQ(result, c.handoff == Handoff::kPic24   ? Verdict::Succeeded
                      : c.handoff == Handoff::kStm32 ? Verdict::Stopped
                      : c.stopAsked                  ? Verdict::Stopped
                                                     : Verdict::Failed);
    EXPECT_EQ(recorder.endCount(), 1);
    EXPECT_TRUE(recorder.endsWithEnd());
  }
}

}  // namespace
}  // namespace corvane
