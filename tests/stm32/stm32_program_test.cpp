// The programming run of the command end to end: a HEX file through the
// programming job into the simulated bootloader on a pseudo-terminal, and
// what the chip holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../image/hex_text.h"
#include "job/programming_job.h"
#include "ports/port_names.h"
#include "report/log_line.h"
#include "sim/stm32_sim.h"
#include "stm32/stm32_commands.h"
#include "stm32_sim_fixture.h"
#include "support/recorded_job.h"
#include "support/recorder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::HexRecord;
using testing::RecordedJob;
using testing::Recorder;
using testing::Stm32SimOnPty;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr int kPort = 3;

// A file as objcopy writes one: records of 16 bytes with a shorter one at the
// end of each section, sections with gaps between them, an odd start.
struct Section {
  uint32_t address;
  Bytes data;
};

std::string HexFileOf(const std::vector<Section>& sections, uint32_t start = 0xFFFFFFFF) {
  std::string text;
  uint32_t upper = 0xFFFFFFFF;
  for (const Section& s : sections) {
    for (size_t at = 0; at < s.data.size(); at += 16) {
      const uint32_t address = s.address + static_cast<uint32_t>(at);
      if (address >> 16 != upper) {
        upper = address >> 16;
        text += testing::HexUpper(static_cast<uint16_t>(upper)) + "\n";
      }
      const size_t n = std::min<size_t>(16, s.data.size() - at);
      text += HexRecord(0, static_cast<uint16_t>(address),
                        Bytes(s.data.begin() + static_cast<long>(at),
                              s.data.begin() + static_cast<long>(at + n))) +
              "\n";
    }
  }
  if (start != 0xFFFFFFFF) text += testing::HexStart(start) + "\n";
  return text + testing::kHexEnd + "\n";
}

Bytes Counting(size_t count, uint8_t from) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i)
    b[i] = static_cast<uint8_t>(from + i * 3);
  return b;
}

// An application of three sections: a vector table, code that ends mid-word,
// and data at an odd address in the next page but one.
const std::vector<Section> kApp = {
    {0x08000400, Counting(0x40, 1)},
    {0x08000440, Counting(0x123, 7)},
    {0x08000C05, Counting(0x2B, 9)},
};

struct JobRun {
  Lines lines;
  Verdict verdict = Verdict::Failed;
  int ends = 0;
  std::vector<testing::Report> reports;
};

JobRun RunJob(const std::string& file, bool verifyOnly,
              const std::function<void(ProgrammingJob&)>& adjust = nullptr) {
  Recorder recorder;
  ProgrammingJob job = RecordedJob(recorder, kPort);
  job.filePath = file;
  job.verifyOnly = verifyOnly ? 1 : 0;
  job.stm32.program = true;
  if (adjust) adjust(job);
  const Verdict verdict = RunProgrammingJob(job);
  return {recorder.lines(), verdict, recorder.endCount(), recorder.reports()};
}

bool ChipHolds(const Stm32SimOnPty& chip, const std::vector<Section>& sections) {
  for (const Section& s : sections)
    for (size_t i = 0; i < s.data.size(); ++i)
      if (chip.engine().MemoryByte(s.address + static_cast<uint32_t>(i)) != s.data[i]) return false;
  return true;
}

class Stm32ProgramTest : public ::testing::Test {
 protected:
  std::string File(const std::vector<Section>& sections, uint32_t start = 0xFFFFFFFF) {
    return dir_.Write("app.hex", HexFileOf(sections, start));
  }
  testing::TempDir dir_{"corvane-stm32-program"};
};

const Lines kHead = {
    "0|Файл прошивки STM32", "0|Исполняемый адрес 0x08000401", "0|Порт COM3, скорость 57600",
    "0|Версия бутлоадера 2.2, PID 0x0410 (Medium density)", "0|Объём FLASH 128 k, SRAM 20 k"};

Lines Cat(const Lines& a, const Lines& b) {
  Lines all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

TEST_F(Stm32ProgramTest, WritesOnlyTheTouchedPagesThenVerifyAgrees) {
  Stm32SimOnPty chip({}, kPort);  // flash full of a pattern, nothing erased
  ASSERT_EQ(chip.port(), kPort);
  const std::string file = File(kApp, 0x08000401);
  const JobRun write = RunJob(file, false, [](ProgrammingJob& job) { job.stm32.go = true; });
  EXPECT_EQ(
      write.lines,
      Cat(kHead, {"0|Стирание: 2 страницы, 0x08000400-0x08000FFF", "0|Запись: 398 байт",
                  "0|Запись словами по 4 байта, дополнение значением 0xFF: 2 байта",
                  "0|Проверка: 398 байт", "0|Запуск программы с адреса 0x08000400", "1|Успешно"}));
  EXPECT_EQ(write.verdict, Verdict::Succeeded);
  EXPECT_EQ(write.ends, 1);
  EXPECT_TRUE(ChipHolds(chip, kApp));
  EXPECT_EQ(chip.engine().startedAt(), 0x08000400u) << "the vector table, not the entry point";
  // Pages the file does not touch keep their bytes; gaps in touched pages are erased.
  for (uint32_t address : {0x080003FFu, 0x08000800u, 0x08000BFFu, 0x08001000u})
    EXPECT_EQ(chip.engine().MemoryByte(address), sim::Stm32SimPatternByte(address));
  EXPECT_EQ(chip.engine().MemoryByte(0x08000600), 0xFF);
  EXPECT_EQ(chip.engine().MemoryByte(0x08000C04), 0xFF) << "padding of the odd start";
}

TEST_F(Stm32ProgramTest, VerifyReportsTheFirstMismatchWithBothBlocks) {
  sim::Stm32SimConfig config;
  config.flashImage.assign(0x1000, 0xFF);
  for (const Section& s : kApp)
    std::copy(s.data.begin(), s.data.end(), config.flashImage.begin() + (s.address - 0x08000000));
  const std::string file = File(kApp);
  {
    Stm32SimOnPty chip(config, kPort);
    const JobRun same = RunJob(file, true);
    EXPECT_EQ(same.verdict, Verdict::Succeeded);
    EXPECT_EQ(same.lines.back(), "1|Успешно");
  }
  config.flashImage[0x0C10] ^= 0x40;
  Stm32SimOnPty chip(config, kPort);
  const JobRun run = RunJob(file, true);
  EXPECT_EQ(run.verdict, Verdict::Failed);
  const Lines& l = run.lines;
  const auto at = std::find(l.begin(), l.end(), "3|Ошибка проверки, адрес 0x08000C10");
  ASSERT_NE(at, l.end()) << ::testing::PrintToString(l);
  // File block and chip block of the 48 bytes from 0x08000C04, three lines each,
  // then the first difference with both bytes.
  ASSERT_EQ(l.end() - at, 1 + 1 + 3 + 1 + 3 + 1);
  EXPECT_EQ(at[1], "0|Данные из файла");
  EXPECT_EQ(at[2].substr(0, 14), "4|FF 09 0C 0F ");
  EXPECT_EQ(at[5], "0|Данные микросхемы");
  EXPECT_NE(at[2], at[6]) << "the first line holds the changed byte";
  EXPECT_EQ(at[3], at[7]);
  EXPECT_EQ(at[9], FormatText("3|Первое различие: адрес 0x08000C10, в файле 0x%.2X, в микросхеме "
                              "0x%.2X",
                              config.flashImage[0x0C10] ^ 0x40, config.flashImage[0x0C10]));
  EXPECT_EQ(run.ends, 1);
}

TEST_F(Stm32ProgramTest, RefusesBytesOutsideFlashBeforeErasing) {
  Stm32SimOnPty chip({}, kPort);
  const std::vector<Section> tooBig = {{0x08000400, Counting(16, 0)},
                                       {0x0801FFF8, Counting(24, 0)}};
  const JobRun run = RunJob(File(tooBig), false);
  EXPECT_EQ(run.lines.back(),
            "3|Данные файла вне FLASH микросхемы: 0x08020000-0x0802000F "
            "(FLASH 0x08000000-0x0801FFFF)");
  EXPECT_EQ(run.verdict, Verdict::Failed);
  EXPECT_EQ(chip.engine().MemoryByte(0x08000400), sim::Stm32SimPatternByte(0x08000400))
      << "nothing was erased";
}

TEST_F(Stm32ProgramTest, ReadOutProtectionIsRemovedOnlyWhenAsked) {
  const std::string file = File(kApp);
  const Lines kSaysSo = {
      "3|Микросхема защищена от чтения (read-out protection): команды чтения "
      "и записи отклонены"};
  struct Case {
    const char* name;
    bool unprotect;
    int confirm;  // -1: none asked (--yes), 0: the user says no, 1: yes
    Verdict verdict;
  } const cases[] = {
      {"not asked", false, -1, Verdict::Failed},
      {"asked, user says no", true, 0, Verdict::Cancelled},
      {"asked with --yes", true, -1, Verdict::Succeeded},
      {"asked, user says yes", true, 1, Verdict::Succeeded},
  };
  for (const Case& c : cases) {
    sim::Stm32SimConfig config;
    config.readProtected = true;
    Stm32SimOnPty chip(config, kPort);
    int asked = 0;
    const JobRun run = RunJob(file, false, [&](ProgrammingJob& job) {
      job.stm32.unprotect = c.unprotect;
      if (c.confirm >= 0)
        job.stm32.confirm = [&, answer = c.confirm == 1](const std::string&) {
          ++asked;
          return answer;
        };
    });
    EXPECT_EQ(run.verdict, c.verdict) << c.name << ::testing::PrintToString(run.lines);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), kSaysSo[0]), run.lines.end()) << c.name;
    EXPECT_EQ(asked, c.confirm >= 0 ? 1 : 0) << c.name;
    EXPECT_EQ(chip.engine().readProtected(), c.verdict != Verdict::Succeeded) << c.name;
    EXPECT_EQ(ChipHolds(chip, kApp), c.verdict == Verdict::Succeeded) << c.name;
    if (!c.unprotect) {
      EXPECT_NE(run.lines.back().find("стирает всю FLASH"), std::string::npos) << c.name;
    }
  }
}

TEST_F(Stm32ProgramTest, WriteProtectionIsNamedAndRemovedOnlyWhenAsked) {
  const std::string file = File(kApp);
  for (const bool unprotect : {false, true}) {
    sim::Stm32SimConfig config;
    config.writeProtectedFrom = 0x08000000;
    config.writeProtectedTo = 0x08001000;
    Stm32SimOnPty chip(config, kPort);
    const JobRun run =
        RunJob(file, false, [&](ProgrammingJob& job) { job.stm32.unprotect = unprotect; });
    EXPECT_EQ(run.verdict, unprotect ? Verdict::Succeeded : Verdict::Failed)
        << ::testing::PrintToString(run.lines);
    EXPECT_EQ(ChipHolds(chip, kApp), unprotect);
    if (!unprotect) {
      EXPECT_NE(run.lines.back().find("write protection"), std::string::npos) << run.lines.back();
    }
  }
}

// Every fault ends the run failed with a line naming where, and never with
// "Успешно"; the port is let go each time.
TEST_F(Stm32ProgramTest, FaultsAtEachStepFailTheRun) {
  struct Case {
    const char* fault;
    const char* lastLine;
  } const cases[] = {
      {"nack:erase", "3|Ошибка стирания, адрес 0x08000400"},
      {"nack:pages", "3|Ошибка стирания, адрес 0x08000400"},
      {"nack:write", "3|Ошибка записи, адрес 0x08000400"},
      {"nack:data@2", "3|Ошибка записи, адрес 0x08000500"},
      {"silent:data@2", "3|Ошибка записи, адрес 0x08000500"},
      {"stuck:0x08000C10", "3|Ошибка проверки, адрес 0x08000C10"},
      {"nack:go", "3|Ошибка запуска, адрес 0x08000400"},
      {"unplug:data@3", "3|Ошибка записи, адрес 0x08000C04: ошибка связи"},
  };
  const std::string file = File(kApp, 0x08000401);
  for (const Case& c : cases) {
    sim::Stm32SimConfig config;
    ASSERT_TRUE(sim::ParseStm32SimFault(c.fault, config.faults)) << c.fault;
    Stm32SimOnPty chip(config, kPort);
    const JobRun run = RunJob(file, false, [](ProgrammingJob& job) { job.stm32.go = true; });
    EXPECT_EQ(run.verdict, Verdict::Failed) << c.fault;
    EXPECT_EQ(run.ends, 1) << c.fault;
    EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "1|Успешно"), run.lines.end());
    const bool named = std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& l) {
      return l.rfind(c.lastLine, 0) == 0;
    });
    EXPECT_TRUE(named) << c.fault << ::testing::PrintToString(run.lines);
  }
}

// A real line: answers trickle in pieces and come late, a page takes longer to
// erase than a read time-out, and a sectored part with Extended Erase.
TEST_F(Stm32ProgramTest, SlowErasesAndTricklingAnswersStillWrite) {
  struct Case {
    const char* name;
    sim::Stm32SimConfig config;
  };
  sim::Stm32SimConfig slowErase;
  slowErase.pageEraseTime = kStm32ReadTimeout / 3 * 2;  // three pages: twice the read time-out
  sim::Stm32SimConfig trickle;
  trickle.trickle = true;
  trickle.lateAnswer = std::chrono::milliseconds(30);
  sim::Stm32SimConfig f4;
  f4.productId = 0x413;
  f4.version = 0x31;
  f4.pageEraseTime = std::chrono::milliseconds(300);
  sim::Stm32SimConfig oneWire = trickle;  // a half-duplex adapter echoes what we send
  oneWire.faults.echo = true;
  const Case cases[] = {
      {"slow erase", slowErase}, {"trickle", trickle}, {"F4", f4}, {"one-wire line", oneWire}};
  const std::string file = File(kApp);
  for (const Case& c : cases) {
    Stm32SimOnPty chip(c.config, kPort);
    const JobRun run = RunJob(file, false);
    EXPECT_EQ(run.verdict, Verdict::Succeeded) << c.name << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(ChipHolds(chip, kApp)) << c.name;
  }
}

// A command the bootloader did not list in its Get reply is never sent: the
// run stops before anything changes the chip. (A chip refuses an unlisted Read
// Memory at the command byte, as under read-out protection, so asking anyway
// would have named protection, and removed it with a mass erase when allowed.)
TEST_F(Stm32ProgramTest, CommandsTheChipDidNotListAreNeverSent) {
  const std::vector<uint8_t> all = sim::Stm32SimDefaultCommands(0x22);
  const auto without = [&](uint8_t code) {
    std::vector<uint8_t> listed;
    std::copy_if(all.begin(), all.end(), std::back_inserter(listed),
                 [code](uint8_t c) { return c != code; });
    return listed;
  };
  struct Case {
    const char* name;
    uint8_t missing;
    bool verifyOnly;
    const char* line;
    bool identifyOnly = false;
  } const cases[] = {
      {"Write Memory", kStm32CmdWriteMemory, false,
       "3|Бутлоадер не поддерживает запись памяти (команда 0x31)"},
      {"Read Memory", kStm32CmdReadMemory, false,
       "3|Бутлоадер не поддерживает чтение памяти (команда 0x11)"},
      {"Read Memory, verify", kStm32CmdReadMemory, true,
       "3|Бутлоадер не поддерживает чтение памяти (команда 0x11)"},
      {"Read Memory, identification", kStm32CmdReadMemory, false,
       "3|Бутлоадер не поддерживает чтение памяти (команда 0x11)", true},
      {"Go", kStm32CmdGo, false, "3|Бутлоадер не поддерживает запуск программы (команда 0x21)"},
      {"Erase", kStm32CmdErase, false, "3|Бутлоадер не поддерживает стирание"},
  };
  const std::string file = File(kApp);
  for (const Case& c : cases) {
    sim::Stm32SimConfig config;
    config.commands = without(c.missing);
    config.readProtected = c.missing == kStm32CmdReadMemory;  // it would look so
    Stm32SimOnPty chip(config, kPort);
    const JobRun run = RunJob(file, c.verifyOnly, [&](ProgrammingJob& job) {
      job.stm32.program = !c.identifyOnly;
      job.stm32.go = true;
      job.stm32.unprotect = true;
    });
    EXPECT_EQ(run.verdict, Verdict::Failed) << c.name;
    EXPECT_EQ(run.lines.back(), c.line) << c.name << ::testing::PrintToString(run.lines);
    if (c.identifyOnly) {  // the refusal's own line first, then what was missing
      EXPECT_EQ(run.lines.at(run.lines.size() - 2), "3|Ошибка команды");
    }
    EXPECT_EQ(chip.engine().MemoryByte(0x08000400), sim::Stm32SimPatternByte(0x08000400))
        << c.name << ": nothing was erased";
    EXPECT_EQ(run.ends, 1) << c.name;
  }
}

TEST_F(Stm32ProgramTest, MassEraseOnlyWhenAsked) {
  for (const bool mass : {false, true}) {
    Stm32SimOnPty chip({}, kPort);
    const JobRun run =
        RunJob(File(kApp), false, [&](ProgrammingJob& job) { job.stm32.massErase = mass; });
    EXPECT_EQ(run.verdict, Verdict::Succeeded);
    EXPECT_EQ(chip.engine().MemoryByte(0x08010000) == 0xFF, mass);
    EXPECT_EQ(run.lines[5],
              mass ? "0|Стирание всей FLASH" : "0|Стирание: 2 страницы, 0x08000400-0x08000FFF");
  }
}

// A stray byte (here a duplicated ACK) makes everything after it come one byte
// late. Each answer is taken with exactly its own bytes: one more is a failed
// exchange, read again, so that a board holding the file one byte lower never
// verifies, while a board holding the file does despite the stray byte.
TEST_F(Stm32ProgramTest, AStrayByteIsAFailedExchangeNeverAShiftedMatch) {
  // Blocks that begin with the ACK byte: read one byte late, the lower board matches.
  Bytes data = Counting(512, 1);
  data[0] = data[256] = kStm32Ack;
  const std::string file = File({{0x08000400, data}});
  struct Case {
    const char* name;
    const char* fault;  // the probe of read-out protection is Read Memory 1, the blocks 2 and 3
    bool trickle;
    bool boardShifted;
    Verdict verdict;
  } const cases[] = {
      {"lower board, stray before block 1", "dup-ack:count@2", false, true, Verdict::Failed},
      {"lower board, stray trickling in", "dup-ack:count@2", true, true, Verdict::Failed},
      {"board holds the file, one stray", "dup-ack:count@2", false, false, Verdict::Succeeded},
      {"board holds the file, stray trickling in", "dup-ack:count@2", true, false,
       Verdict::Succeeded},
      {"board holds the file, stray in the last answer", "dup-ack:count@3", true, false,
       Verdict::Succeeded},
      {"board holds the file, stray after a command", "dup-ack:read@2", true, false,
       Verdict::Succeeded},
      // A line that never gives a clean answer cannot be trusted with a verdict.
      {"a stray in every answer", "dup-ack:count", false, false, Verdict::Failed},
  };
  for (const Case& c : cases) {
    sim::Stm32SimConfig config;
    ASSERT_TRUE(sim::ParseStm32SimFault(c.fault, config.faults)) << c.fault;
    config.trickle = c.trickle;
    config.flashImage.assign(0x400 + data.size(), 0xFF);
    std::copy(data.begin() + (c.boardShifted ? 1 : 0), data.end(),
              config.flashImage.begin() + 0x400);
    Stm32SimOnPty chip(config, kPort);
    const JobRun run = RunJob(file, true);
    EXPECT_EQ(run.verdict, c.verdict) << c.name << ::testing::PrintToString(run.lines);
    if (c.boardShifted) {
      EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "1|Успешно"), run.lines.end())
          << c.name;
    }
    EXPECT_EQ(run.ends, 1) << c.name;
  }
}

// Go loads the stack pointer from the address it is given and jumps to the
// next word: the address is the vector table, the file's lowest flash address,
// not its entry point; one given is used as given, or refused before anything
// is erased when no code can start there.
TEST_F(Stm32ProgramTest, GoStartsAtTheVectorTableOrAtTheAddressGiven) {
  struct Case {
    const char* name;
    std::optional<uint32_t> given;
    std::optional<uint32_t> startedAt;  // none: refused before the erase
  } const cases[] = {
      {"the file's vector table", std::nullopt, 0x08000400},
      {"an address in flash", 0x08000000, 0x08000000},
      {"an address in RAM", 0x20000000, 0x20000000},
      {"all ones", 0xFFFFFFFF, std::nullopt},
      {"beyond flash", 0x08020000, std::nullopt},
  };
  const std::string file = File(kApp, 0x08000401);
  for (const Case& c : cases) {
    Stm32SimOnPty chip({}, kPort);
    const JobRun run = RunJob(file, false, [&](ProgrammingJob& job) {
      job.stm32.go = true;
      if (c.given) job.stm32.goAddress = *c.given;
    });
    EXPECT_EQ(chip.engine().startedAt(), c.startedAt) << c.name;
    EXPECT_EQ(run.verdict, c.startedAt ? Verdict::Succeeded : Verdict::Failed) << c.name;
    if (c.startedAt) {
      EXPECT_TRUE(ChipHolds(chip, kApp)) << c.name;
    } else {
      EXPECT_EQ(chip.engine().MemoryByte(0x08000400), sim::Stm32SimPatternByte(0x08000400))
          << c.name << ": nothing was erased" << ::testing::PrintToString(run.lines);
    }
  }
}

// A mass erase takes a large chip many seconds, and Readout Unprotect is one:
// the run waits as long as a chip may take, and its progress moves meanwhile.
TEST_F(Stm32ProgramTest, SlowErasesAreWaitedForWithProgressMoving) {
  constexpr auto kSlow = std::chrono::milliseconds(3000);  // longer than a read time-out
  struct Case {
    const char* name;
    sim::Stm32SimConfig config;
    std::function<void(ProgrammingJob&)> adjust;
    std::string waitLine;  // logged before the slow request goes out
  };
  sim::Stm32SimConfig protectedChip;
  protectedChip.readProtected = true;
  protectedChip.massEraseTime = kSlow;
  sim::Stm32SimConfig slowMass;
  slowMass.massEraseTime = kSlow;
  sim::Stm32SimConfig slowPages;
  slowPages.pageEraseTime = kSlow / 2;  // the file touches two pages
  const Case cases[] = {
      {"Readout Unprotect", protectedChip, [](ProgrammingJob& job) { job.stm32.unprotect = true; },
       "2|Снятие защиты от чтения, FLASH стирается"},
      {"mass erase", slowMass, [](ProgrammingJob& job) { job.stm32.massErase = true; },
       "0|Стирание всей FLASH"},
      {"page erase", slowPages, nullptr, "0|Стирание: 2 страницы, 0x08000400-0x08000FFF"},
  };
  const std::string file = File(kApp);
  for (const Case& c : cases) {
    Stm32SimOnPty chip(c.config, kPort);
    const JobRun run = RunJob(file, false, c.adjust);
    EXPECT_EQ(run.verdict, Verdict::Succeeded) << c.name << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(ChipHolds(chip, kApp)) << c.name;
    // The progress reports between the line before the wait and the next line:
    // moving, and at the end only once the chip has answered.
    std::vector<uint32_t> done;
    bool waiting = false;
    for (const testing::Report& r : run.reports) {
      if (r.kind == testing::Report::kLog) {
        const std::string line = std::to_string(static_cast<int>(r.level)) + "|" + r.text;
        if (waiting) break;
        waiting = line == c.waitLine;
      } else if (waiting && r.kind == testing::Report::kProgress) {
        if (!done.empty()) {
          EXPECT_LT(done.back(), r.total) << c.name << ": done before the chip said so";
        }
        done.push_back(r.done);
      }
    }
    EXPECT_GE(std::set<uint32_t>(done.begin(), done.end()).size(), 4u) << c.name;
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << c.name;
  }
}

}  // namespace
}  // namespace corvane
