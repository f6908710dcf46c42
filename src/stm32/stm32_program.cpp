#include "stm32/stm32_program.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

#include "ports/no_answer.h"
#include "ports/run_port.h"
#include "report/counted_noun.h"
#include "report/log_line.h"
#include "serial/serial_port.h"
#include "stm32/stm32_commands.h"
#include "stm32/stm32_link.h"
#include "stm32/stm32_run_steps.h"

namespace corvane {
namespace {

// The test read: the first block of flash.
constexpr size_t kStm32TestReadSize = 256;
// How long bytes that follow an answer may take to arrive (a USB adapter hands
// bytes on at intervals of its latency timer, 16 ms by default).
constexpr std::chrono::milliseconds kStm32LateByteWait{100};

// LogLine to the job's log window.
CORVANE_PRINTF_FORMAT(3, 4)
void LogF(const ProgrammingJob& job, LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogLineV(job.logWindow, level, format, args);
  va_end(args);
}

bool StopAsked(const ProgrammingJob& job) {
  return job.stopCheck && job.stopCheck();
}

// Test-reads the start of flash after the identification. True when data came.
bool TestRead(const ProgrammingJob& job, Stm32Link& link, const Stm32BootInfo& info,
              const Stm32Family& family) {
  // Not sent when not listed: the chip would refuse it all the same, so the run
  // ends as on a refusal, then says which command is missing.
  if (!info.supportedCommands.Has(kStm32CmdReadMemory)) {
    LogF(job, LogLevel::Error, "Ошибка команды");
    Stm32CommandsListed(job.logWindow, info, {kStm32CmdReadMemory});
    return false;
  }
  std::array<uint8_t, kStm32TestReadSize> buffer{};
  const int32_t r = Stm32ReadMemory(link, family.flashStart, buffer.data(), buffer.size());
  if (r >= 1) {
    LogF(job, LogLevel::Success, "Ок");
    return true;
  }
  LogF(job, LogLevel::Error, r < 0 ? "Ошибка связи" : "Ошибка команды");
  return false;
}

// ---- The programming run -------------------------------------------------

// One Write Memory request: a word-aligned run of the file padded with 0xFF.
struct WriteBlock {
  uint32_t address;
  std::vector<uint8_t> data;
  std::vector<bool> fromFile;  // which bytes the file gave (the others are padding)
};

// Cuts the file into write blocks, one per 256-byte window of the address
// space that holds file bytes: from the word of the window's first file byte to
// the word of its last, gaps padded with 0xFF. Windows never overlap, so no
// flash word is written twice, and a window lies within one erase unit.
std::vector<WriteBlock> CutBlocks(const ByteImage& image) {
  std::vector<WriteBlock> blocks;
  for (const ByteSegment& segment : image.segments) {
    for (size_t i = 0; i < segment.data.size(); ++i) {
      const uint32_t address = segment.address + static_cast<uint32_t>(i);
      const uint32_t window = address & ~uint32_t{kStm32MaxWriteCount - 1};
      if (blocks.empty() || (blocks.back().address & ~uint32_t{kStm32MaxWriteCount - 1}) != window)
        blocks.push_back({address & ~uint32_t{3}, {}, {}});
      WriteBlock& block = blocks.back();
      const size_t offset = address - block.address;
      const size_t size = (offset + 4) & ~size_t{3};
      if (block.data.size() < size) {
        block.data.resize(size, 0xFF);
        block.fromFile.resize(size, false);
      }
      block.data[offset] = segment.data[i];
      block.fromFile[offset] = true;
    }
  }
  return blocks;
}

size_t FileBytes(const ByteImage& image) {
  size_t n = 0;
  for (const ByteSegment& s : image.segments)
    n += s.data.size();
  return n;
}

// The first run of file bytes outside [from, to), or false when there is none.
bool FirstOutside(const ByteImage& image, uint32_t from, uint32_t to, uint32_t& first,
                  uint32_t& last) {
  for (const ByteSegment& s : image.segments) {
    const uint64_t end = uint64_t{s.address} + s.data.size();  // exclusive
    if (s.address < from) {
      first = s.address;
      last = static_cast<uint32_t>(std::min<uint64_t>(end, from) - 1);
      return true;
    }
    if (end > to) {
      first = std::max(s.address, to);
      last = static_cast<uint32_t>(end - 1);
      return true;
    }
  }
  return false;
}

// The erase units the file touches, in order, without repeats.
std::vector<Stm32EraseUnit> UnitsTouched(const ByteImage& image, const Stm32Family& family) {
  std::vector<Stm32EraseUnit> units;
  for (const ByteSegment& s : image.segments) {
    uint64_t at = s.address;
    const uint64_t end = uint64_t{s.address} + s.data.size();
    while (at < end) {
      const Stm32EraseUnit unit = Stm32EraseUnitAt(family, static_cast<uint32_t>(at));
      if (units.empty() || units.back().number != unit.number) units.push_back(unit);
      at = unit.end;
    }
  }
  return units;
}

void LogHexDump(const ProgrammingJob& job, const uint8_t* bytes, size_t count) {
  for (size_t line = 0; line < count; line += 16) {
    std::string text;
    for (size_t i = line; i < std::min(count, line + 16); ++i)
      text += FormatText(i == line ? "%.2X" : " %.2X", bytes[i]);
    LogF(job, LogLevel::Detail, "%s", text.c_str());
  }
}

class ProgrammingRun {
 public:
  ProgrammingRun(const ProgrammingJob& job, Stm32Link& link, const Stm32BootInfo& info,
                 const Stm32Family& family, const ByteImage& image)
      : job_(job), link_(link), info_(info), family_(family), image_(image) {}

  Verdict Run() {
    uint32_t first = 0, last = 0;
    if (FirstOutside(image_, family_.flashStart, family_.flashEnd, first, last)) {
      LogF(job_, LogLevel::Error,
           "Данные файла вне FLASH микросхемы: 0x%.8X-0x%.8X (FLASH 0x%.8X-0x%.8X)", first, last,
           family_.flashStart, family_.flashEnd - 1);
      return Verdict::Failed;
    }
    blocks_ = CutBlocks(image_);
    total_ = static_cast<uint32_t>(FileBytes(image_));
    const bool writing = !job_.verifyOnly;
    if (!Steps(writing)) {
      // How far the run got, for the summary of a failed or stopped run.
      TellFacts();
      return verdict_;
    }
    written_ = writing ? total_ : 0;
    verified_ = total_;
    TellFacts();
    LogF(job_, LogLevel::Success, "Успешно");
    return Verdict::Succeeded;
  }

 private:
  bool Steps(bool writing) {
    if (!CommandsListed(writing)) return false;
    if (job_.stm32.go && !GoAddressUsable()) return false;
    if (!CheckProtection()) return false;
    if (writing && (!Erase() || !Write())) return false;
    if (!Compare()) return false;
    return !job_.stm32.go || Go();
  }

  // Every command the run will send, asked before the first one goes out.
  bool CommandsListed(bool writing) {
    const bool listed =
        Stm32CommandsListed(job_.logWindow, info_, {kStm32CmdReadMemory}) &&
        (!writing || Stm32CommandsListed(job_.logWindow, info_, {kStm32CmdWriteMemory})) &&
        (!job_.stm32.go || Stm32CommandsListed(job_.logWindow, info_, {kStm32CmdGo}));
    if (listed && writing && !info_.supportedCommands.Has(kStm32CmdExtendedErase) &&
        !info_.supportedCommands.Has(kStm32CmdErase))
      return Refuse("Бутлоадер не поддерживает стирание");
    if (!listed) verdict_ = Verdict::Failed;
    return listed;
  }

  void TellFacts() {
    job_.pageWindow->Facts({.chip = Stm32ChipName(family_),
                            .bytesWritten = written_,
                            .bytesVerified = verified_,
                            .boardChanged = boardChanged_,
                            .bytesTaken = total_});
  }

  Verdict Fail(Stm32Result r, const char* what, uint32_t address) {
    LogF(job_, LogLevel::Error, "%s, адрес 0x%.8X: %s", what, address,
         r == Stm32Result::LinkFailed ? "ошибка связи"
                                      : "микросхема не подтвердила (NACK или нет ответа)");
    verdict_ = Verdict::Failed;
    return verdict_;
  }
  bool Stopped() {
    if (!StopAsked(job_)) return false;
    LogF(job_, LogLevel::Error, "Прервано пользователем");
    if (boardChanged_)
      LogF(job_, LogLevel::Warning,
           "FLASH может быть стёрта или записана не полностью: запишите файл снова");
    verdict_ = Verdict::Stopped;
    return true;
  }

  // Told before the first request that changes the chip goes out: from then on
  // nothing may say the board is as it was.
  void BoardChanging() {
    if (boardChanged_) return;
    boardChanged_ = true;
    job_.pageWindow->Facts({.chip = Stm32ChipName(family_), .boardChanged = true});
  }

  Stm32WaitTick WaitProgress(uint32_t unitsDone, uint32_t units, uint32_t unitsTotal,
                             std::chrono::milliseconds allowed) {
    return Stm32WaitProgress(*job_.pageWindow, unitsDone, units, unitsTotal, allowed);
  }

  // A chip under read-out protection refuses Read Memory (and Write Memory and
  // Erase) at the command byte. The probe reads the first word of the file.
  bool CheckProtection() {
    std::array<uint8_t, 4> probe{};
    Stm32Notes notes;
    const int32_t r =
        Stm32ReadMemory(link_, blocks_.front().address, probe.data(), probe.size(), &notes);
    if (r == 4) return true;
    if (r < 0 || !notes.commandRefused) {
      Fail(r < 0 ? Stm32Result::LinkFailed : Stm32Result::Refused, "Ошибка чтения",
           blocks_.front().address);
      return false;
    }
    LogF(job_, LogLevel::Error, "%s", kStm32ReadProtectedText);
    if (!job_.stm32.unprotect) {
      LogF(job_, LogLevel::Error,
           "Снять защиту может команда Readout Unprotect (corvane write ... --unprotect); "
           "она стирает всю FLASH микросхемы");
      verdict_ = Verdict::Failed;
      return false;
    }
    return Unprotect(kStm32CmdReadoutUnprotect,
                     "Снять защиту от чтения? Вся FLASH микросхемы будет стёрта.");
  }

  bool Unprotect(uint8_t code, const char* question) {
    if (!info_.supportedCommands.Has(code)) {
      LogF(job_, LogLevel::Error, "Бутлоадер не поддерживает снятие защиты (команда 0x%.2X)", code);
      verdict_ = Verdict::Failed;
      return false;
    }
    if (job_.stm32.confirm && !job_.stm32.confirm(question)) {
      if (Stopped()) return false;  // a stop at the question: no, and the run ends as stopped
      LogF(job_, LogLevel::Error, "Защита не снята: нет подтверждения");
      verdict_ = Verdict::Cancelled;
      return false;
    }
    LogF(job_, LogLevel::Warning, "Снятие защиты%s",
         code == kStm32CmdReadoutUnprotect ? " от чтения, FLASH стирается" : " от записи");
    BoardChanging();
    const Stm32Result r =
        Stm32Unprotect(link_, code, WaitProgress(0, 1, 1, kStm32MassEraseTimeout));
    if (r != Stm32Result::Accepted) {
      Fail(r, "Защита не снята", family_.flashStart);
      return false;
    }
    LogF(job_, LogLevel::Info, "Защита снята, микросхема перезапущена");
    return true;
  }

  bool Erase() {
    const bool extended = info_.supportedCommands.Has(kStm32CmdExtendedErase);
    if (!extended && !info_.supportedCommands.Has(kStm32CmdErase)) {
      LogF(job_, LogLevel::Error, "Бутлоадер не поддерживает стирание");
      verdict_ = Verdict::Failed;
      return false;
    }
    if (job_.stm32.massErase) {
      LogF(job_, LogLevel::Info, "Стирание всей FLASH");
      if (Stopped()) return false;
      BoardChanging();
      const Stm32Result r =
          Stm32MassErase(link_, extended, WaitProgress(0, 1, 1, kStm32MassEraseTimeout));
      if (r != Stm32Result::Accepted) return EraseFailed(r, family_.flashStart), false;
      job_.pageWindow->Progress(kStm32WaitSteps, kStm32WaitSteps);
      return true;
    }
    const std::vector<Stm32EraseUnit> units = UnitsTouched(image_, family_);
    const bool sectors = family_.pageSize == 0;
    LogF(job_, LogLevel::Info, "Стирание: %s, 0x%.8X-0x%.8X",
         Stm32EraseUnitsText(units.size(), sectors).c_str(), units.front().start,
         units.back().end - 1);
    const auto perUnit = sectors ? kStm32SectorEraseTime : kStm32PageEraseTime;
    // Legacy Erase names pages in one byte; larger numbers need Extended Erase.
    for (size_t from = 0; from < units.size(); from += kStm32MaxErasePages) {
      if (Stopped()) return false;
      const size_t to = std::min(units.size(), from + kStm32MaxErasePages);
      std::vector<uint16_t> numbers;
      for (size_t i = from; i < to; ++i)
        numbers.push_back(units[i].number);
      if (!extended && numbers.back() > 0xFF) {
        LogF(job_, LogLevel::Error, "Страница %u недоступна команде Erase (0x43)", numbers.back());
        verdict_ = Verdict::Failed;
        return false;
      }
      const auto timeout = kStm32EraseBaseTimeout + perUnit * static_cast<int>(numbers.size());
      const auto count = static_cast<uint32_t>(numbers.size());
      const auto all = static_cast<uint32_t>(units.size());
      BoardChanging();
      Stm32Result r =
          Stm32ErasePages(link_, extended, numbers, timeout,
                          WaitProgress(static_cast<uint32_t>(from), count, all, timeout));
      // A refused erase on a chip that reads is most likely write protection:
      // removed when asked, then the erase is tried once more.
      if (r == Stm32Result::Refused && job_.stm32.unprotect && !writeUnprotected_) {
        LogF(job_, LogLevel::Error,
             "Стирание отклонено: страницы, вероятно, защищены от записи (write protection)");
        writeUnprotected_ = true;
        if (!Unprotect(kStm32CmdWriteUnprotect, "Снять защиту от записи со всей FLASH?"))
          return false;
        r = Stm32ErasePages(link_, extended, numbers, timeout,
                            WaitProgress(static_cast<uint32_t>(from), count, all, timeout));
      }
      if (r != Stm32Result::Accepted) return EraseFailed(r, units[from].start), false;
    }
    const auto all = static_cast<uint32_t>(units.size()) * kStm32WaitSteps;
    job_.pageWindow->Progress(all, all);
    return true;
  }

  void EraseFailed(Stm32Result r, uint32_t address) {
    Fail(r, "Ошибка стирания", address);
    if (r == Stm32Result::Refused)
      LogF(job_, LogLevel::Error,
           "Возможно, страницы защищены от записи (write protection); снять защиту может "
           "команда Write Unprotect (--unprotect)");
  }

  bool Write() {
    LogF(job_, LogLevel::Info, "Запись: %s", Counted(total_, kBytes).c_str());
    // Write Memory takes whole words at word addresses: the bytes of a word (or
    // a gap within a block) that the file does not give are written as 0xFF,
    // which leaves erased flash as it was.
    size_t padding = 0;
    for (const WriteBlock& block : blocks_)
      padding +=
          static_cast<size_t>(std::count(block.fromFile.begin(), block.fromFile.end(), false));
    if (padding > 0)
      LogF(job_, LogLevel::Info, "Запись словами по 4 байта, дополнение значением 0xFF: %s",
           Counted(padding, kBytes).c_str());
    uint32_t done = 0;
    job_.pageWindow->Progress(0, total_);
    for (const WriteBlock& block : blocks_) {
      if (Stopped()) return false;
      BoardChanging();
      const Stm32Result r =
          Stm32WriteMemory(link_, block.address, block.data.data(), block.data.size());
      if (r != Stm32Result::Accepted) {
        Fail(r, "Ошибка записи", block.address);
        if (r == Stm32Result::Refused)
          LogF(job_, LogLevel::Error,
               "Если страница защищена от записи (write protection), снять защиту может команда "
               "Write Unprotect (--unprotect)");
        return false;
      }
      done += static_cast<uint32_t>(std::count(block.fromFile.begin(), block.fromFile.end(), true));
      written_ = done;
      job_.pageWindow->Progress(done, total_);
    }
    return true;
  }

  bool Compare() {
    LogF(job_, LogLevel::Info, "Проверка: %s", Counted(total_, kBytes).c_str());
    job_.pageWindow->Progress(0, total_);
    std::vector<uint32_t> doneAfter;  // file bytes compared once each block is
    uint32_t done = 0;
    for (const WriteBlock& block : blocks_) {
      done += static_cast<uint32_t>(std::count(block.fromFile.begin(), block.fromFile.end(), true));
      doneAfter.push_back(done);
    }
    // An answer is ours only if nothing follows it. Bytes found waiting before
    // the next block's command, or coming after the last answer, put the block
    // before them out of step: it is compared again.
    std::vector<int> rechecks(blocks_.size());
    for (size_t k = 0; k <= blocks_.size();) {
      bool strayAfterLast = false;
      if (k == blocks_.size()) {
        const long late = QuietAfterAnswer();
        if (late < 0) {
          Fail(Stm32Result::LinkFailed, "Ошибка чтения", blocks_.back().address);
          return false;
        }
        if (late == 0) break;
        strayAfterLast = true;
      } else {
        if (Stopped()) return false;
        bool strayBefore = false;
        if (!CheckBlock(blocks_[k], strayBefore)) return false;
        strayAfterLast = strayBefore && k > 0;
        if (!strayAfterLast) {
          verified_ = doneAfter[k];
          job_.pageWindow->Progress(doneAfter[k], total_);
        }
      }
      if (strayAfterLast) {
        verified_ = k >= 2 ? doneAfter[k - 2] : 0;  // the block before is in doubt again
        if (++rechecks[k - 1] >= kStm32ExchangeAttempts) return OutOfStep(blocks_[k - 1].address);
        --k;
        continue;
      }
      ++k;
    }
    return true;
  }

  // Reads a block and compares the file's bytes in it; false after logging
  // why not. strayBefore tells whether the line held bytes of an earlier answer.
  bool CheckBlock(const WriteBlock& block, bool& strayBefore) {
    std::array<uint8_t, kStm32MaxWriteCount> chip{};
    for (int attempt = 0;; ++attempt) {
      Stm32Notes notes;
      const int32_t got =
          Stm32ReadMemory(link_, block.address, chip.data(), block.data.size(), &notes);
      if (attempt == 0) strayBefore = notes.strayBefore;  // later ones follow our own drain
      if (got != static_cast<int32_t>(block.data.size())) {
        Fail(got < 0 ? Stm32Result::LinkFailed : Stm32Result::Refused, "Ошибка чтения",
             block.address);
        return false;
      }
      size_t i = 0;
      while (i < block.data.size() && (!block.fromFile[i] || block.data[i] == chip[i]))
        ++i;
      if (i == block.data.size()) return true;
      // A byte coming after the answer means the answer was not all ours.
      const long late = QuietAfterAnswer();
      if (late < 0) return Fail(Stm32Result::LinkFailed, "Ошибка чтения", block.address), false;
      if (late > 0 && attempt + 1 < kStm32ExchangeAttempts) continue;
      LogF(job_, LogLevel::Error, "Ошибка проверки, адрес 0x%.8X",
           block.address + static_cast<uint32_t>(i));
      LogF(job_, LogLevel::Info, "Данные из файла");
      LogHexDump(job_, block.data.data(), block.data.size());
      LogF(job_, LogLevel::Info, "Данные микросхемы");
      LogHexDump(job_, chip.data(), block.data.size());
      LogF(job_, LogLevel::Error,
           "Первое различие: адрес 0x%.8X, в файле 0x%.2X, в микросхеме 0x%.2X",
           block.address + static_cast<uint32_t>(i), block.data[i], chip[i]);
      verdict_ = Verdict::Failed;
      return false;
    }
  }

  // Waits a moment for bytes that come after an answer: how many came (then
  // dropped), or -1 when the port failed.
  long QuietAfterAnswer() {
    uint8_t byte = 0;
    const int32_t got = link_.ReadWithin(&byte, 1, kStm32LateByteWait);
    if (got <= 0) return got;
    const long more = link_.Drain();
    return more < 0 ? -1 : 1 + more;
  }

  // Logs why the run cannot go on; false, for the caller to return.
  bool Refuse(const std::string& text) {
    LogF(job_, LogLevel::Error, "%s", text.c_str());
    verdict_ = Verdict::Failed;
    return false;
  }

  bool OutOfStep(uint32_t address) {
    return Refuse(
        FormatText("Ошибка чтения, адрес 0x%.8X: ответы микросхемы не совпадают с "
                   "запросами (лишние байты на линии)",
                   address));
  }

  // Go takes the address of a vector table; no code starts outside the chip's
  // memories, so such an address is refused before anything changes the chip.
  bool GoAddressUsable() {
    const uint32_t a = GoAddress();
    const auto within = [a](uint32_t from, uint32_t to) { return a >= from && a < to; };
    if (within(family_.flashStart, family_.flashEnd) || within(kStm32RamBase, family_.ramEnd) ||
        within(family_.systemStart, family_.systemEnd))
      return true;
    return Refuse(FormatText(
        "Адрес запуска 0x%.8X вне FLASH, ОЗУ и системной памяти микросхемы: запуск оттуда "
        "невозможен",
        a));
  }

  // The address given, or the file's vector table: its lowest address.
  uint32_t GoAddress() const {
    return job_.stm32.goAddress ? *job_.stm32.goAddress : image_.segments.front().address;
  }

  bool Go() {
    const uint32_t address = GoAddress();
    LogF(job_, LogLevel::Info, "Запуск программы с адреса 0x%.8X", address);
    const Stm32Result r = Stm32Go(link_, address);
    if (r != Stm32Result::Accepted) {
      Fail(r, "Ошибка запуска", address);
      return false;
    }
    return true;
  }

  const ProgrammingJob& job_;
  Stm32Link& link_;
  const Stm32BootInfo& info_;
  const Stm32Family& family_;
  const ByteImage& image_;
  std::vector<WriteBlock> blocks_;
  uint32_t total_ = 0;
  uint32_t written_ = 0;   // file bytes the chip took, so far
  uint32_t verified_ = 0;  // file bytes compared equal, so far
  bool writeUnprotected_ = false;
  bool boardChanged_ = false;
  Verdict verdict_ = Verdict::Failed;
};

}  // namespace

Verdict Stm32Program(const ProgrammingJob& job, const ByteImage& file) {
  Verdict verdict = Verdict::Failed;
  if (job.stm32.program && file.segments.empty()) {
    LogF(job, LogLevel::Error, "Файл не содержит данных для записи");
    job.pageWindow->ProgDone(job);
    return Verdict::Failed;
  }
  Stm32Link link;
  LineListener heard(job.trace);
  if (OpenProgrammingPort(job, [&] {
        return link.Open(job.portDevice, static_cast<uint32_t>(job.baudRate), &heard,
                         job.bootLines);
      })) {
    Stm32BootInfo info;
    if (const Stm32Family* family = Stm32IdentifyChip(job, link, info, &heard)) {
      // Identification alone neither writes nor compares the file: the request
      // is not done, whatever the chip answered, and the run never counts as a
      // success (a history line of a "write" must not say "succeeded").
      if (!job.stm32.program)
        TestRead(job, link, info, *family);
      else
        verdict = ProgrammingRun(job, link, info, *family, file).Run();
    }
    link.Close();
  }
  job.pageWindow->ProgDone(job);
  return verdict;
}

}  // namespace corvane
