/*
 * Reads an STM32's flash into a HEX file or erases it, through the ROM bootloader. OnChip opens
 * the port, identifies the chip, runs one step of a MemoryRun on it and closes the port again.
 * Both steps first probe that flash can be read, then settle the flash size and check the
 * requested range against it. ReadBlocks serves both: it fetches the data for the file and reads
 * erased flash back to check it. Helpers that fail log the reason and leave the outcome in
 * verdict_, which the steps then return, so a stop by the user stays distinct from an error.
 */
#include "stm32/stm32_memory_run.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/backup_file.h"
#include "image/hex_writer.h"
#include "ports/no_answer.h"
#include "ports/run_port.h"
#include "report/log_line.h"
#include "stm32/stm32_commands.h"
#include "stm32/stm32_link.h"
#include "stm32/stm32_run_steps.h"

namespace corvane {
namespace {

constexpr size_t kBlock = kStm32MaxReadCount;
// How long bytes that follow an answer may take to arrive (a USB adapter hands
// bytes on at intervals of its latency timer, 16 ms by default).
constexpr std::chrono::milliseconds kLateByteWait{100};

// A job without a stopCheck cannot be stopped.
bool StopAsked(const MemoryJob& job) {
  return job.stopCheck && job.stopCheck();
}

const char* Why(Stm32Result r) {
  return r == Stm32Result::LinkFailed ? "ошибка связи"
                                      : "микросхема не подтвердила (NACK или нет ответа)";
}

// A flash the run works on: from the family's start, as large as the chip says.
struct Flash {
  uint32_t start = 0;
  uint32_t end = 0;         // exclusive
  bool byRegister = false;  // the size is the chip's flash size register's
};

// The steps of one run on an identified chip.
class MemoryRun {
 public:
  // Keeps references to all four arguments, so they must outlive the run; OnChip holds them in its
  // own scope or its caller's.
  MemoryRun(const MemoryJob& job, Stm32Link& link, const Stm32BootInfo& info,
            const Stm32Family& family)
      : job_(job), link_(link), info_(info), family_(family) {}

  // The file is committed after the whole range has been read, so a failed or stopped read returns
  // before anything is handed to output.
  Verdict Read(HexFileOutput& output) {
    if (!Readable()) return Verdict::Failed;
    const Flash flash = FlashOfChip();
    const std::optional<std::pair<uint32_t, uint32_t>> range = RangeWithin(flash);
    if (!range) return Verdict::Failed;
    const auto [from, to] = *range;
    LogLine(job_.logWindow, LogLevel::Info, "Чтение FLASH 0x%.8X-0x%.8X", from, to);
    std::vector<uint8_t> bytes;
    // verdict_ is Failed or Stopped here, as ReadBlocks left it.
    if (!ReadBlocks(from, to, bytes)) return verdict_;

    // Trailing 0xFF bytes are dropped from a whole-flash read, where they look the same as erased
    // flash. If the last 1000 of 65536 bytes are 0xFF, kept becomes 64536. An explicit range is
    // stored in full, as the user asked for those very addresses.
    size_t kept = bytes.size();
    if (!job_.range) {
      while (kept > 0 && bytes[kept - 1] == 0xFF)
        --kept;
    }
    // Takes the untrimmed bytes, since the vector's position is worked out from the start of the
    // read.
    const std::optional<uint32_t> start = ResetVector(flash, from, bytes);
    std::vector<HexSegment> segments;
    if (kept > 0)
      segments.push_back({from, {bytes.begin(), bytes.begin() + static_cast<long>(kept)}});
    std::string reason;
    // The file says it is of STM32 flash even when the chip was blank.
    if (!output.Commit(HexFileText(segments, start, from), reason)) {
      return Refuse(
          FormatText("Не могу записать файл %s: %s", job_.filePath.c_str(), reason.c_str()));
    }
    LogLine(job_.logWindow, LogLevel::Info, "Файл %s: %s%s", job_.filePath.c_str(),
            BytesOfRead(kept, bytes.size()).c_str(),
            kept < bytes.size() ? " (стёртый конец FLASH не записан)" : "");
    if (job_.spanWindow != nullptr) job_.spanWindow->Span({from, to, bytes.size(), kept});
    LogLine(job_.logWindow, LogLevel::Success, "Успешно");
    return Verdict::Succeeded;
  }

  // Everything that can refuse the job (protection, missing command, bad range, page number,
  // confirmation) comes before the first erase request, so those refusals leave the flash
  // untouched. The erased area is read back before success is reported.
  Verdict Erase() {
    if (!Readable()) {
      // The advice fits read-out protection alone, so other probe failures do not get it.
      if (verdict_ == Verdict::Failed && protected_)
        LogLine(job_.logWindow, LogLevel::Error,
                "Снять защиту может команда Readout Unprotect (corvane write ... --unprotect); "
                "она стирает всю FLASH микросхемы");
      return Verdict::Failed;
    }
    // Extended Erase is used whenever the chip lists it; the legacy command is the fallback.
    const bool extended = info_.supportedCommands.Has(kStm32CmdExtendedErase);
    if (!extended && !info_.supportedCommands.Has(kStm32CmdErase))
      return Refuse("Бутлоадер не поддерживает стирание");
    const Flash flash = FlashOfChip();
    const std::optional<std::pair<uint32_t, uint32_t>> range = RangeWithin(flash);
    if (!range) return Verdict::Failed;

    // An empty list stands for the whole chip from here on: it selects the question, the mass
    // erase and span.wholeChip.
    std::vector<Stm32EraseUnit> units;
    uint32_t first = flash.start, last = flash.end - 1;
    const bool sectors = family_.pageSize == 0;
    if (job_.range) {
      // Walks from unit to unit until one reaches past the inclusive end. With 1024-byte pages,
      // 0x08000500-0x08000900 gives pages 1 and 2, so first becomes 0x08000400 and last
      // 0x08000BFF: whole units are erased, including bytes outside the request. RangeWithin has
      // kept the end inside the flash, which bounds the walk.
      for (Stm32EraseUnit unit = Stm32EraseUnitAt(family_, range->first);;
           unit = Stm32EraseUnitAt(family_, unit.end)) {
        units.push_back(unit);
        if (unit.end > range->second) break;
      }
      first = units.front().start;
      last = units.back().end - 1;
      // Legacy Erase names pages in one byte; larger numbers need Extended Erase.
      if (!extended && units.back().number > 0xFF)
        return Refuse(FormatText("Страница %u недоступна команде Erase (0x43)",
                                 static_cast<unsigned>(units.back().number)));
    }
    const std::string name(family_.name);
    const std::string question =
        units.empty() ? FormatText("Стереть всю FLASH микросхемы %s (%u k)?", name.c_str(),
                                   (flash.end - flash.start) / 1024)
                      : FormatText("Стереть FLASH микросхемы %s, %s, 0x%.8X-0x%.8X?", name.c_str(),
                                   Stm32EraseUnitsText(units.size(), sectors).c_str(), first, last);
    // Without a confirm callback the erase goes ahead unasked. After a "no", a pending stop is
    // looked at first, so that it ends as Stopped and not as Cancelled.
    if (job_.confirm && !job_.confirm(question)) {
      if (Stopped()) return verdict_;
      Refuse("Стирание отменено: нет подтверждения");
      // Refuse has just set Failed; a declined question must end as Cancelled instead.
      return verdict_ = Verdict::Cancelled;
    }
    // The question may have stayed open for a long time, so a stop is checked once more before
    // anything is erased.
    if (Stopped()) return verdict_;
    // Filled in before BoardChanging, which sends these facts on and sets their boardChanged flag.
    facts_ = {.chip = Stm32ChipName(family_)};
    if (units.empty()) {
      LogLine(job_.logWindow, LogLevel::Info, "Стирание всей FLASH");
      BoardChanging();
      const Stm32Result r = Stm32MassErase(
          link_, extended, Stm32WaitProgress(*job_.pageWindow, 0, 1, 1, kStm32MassEraseTimeout));
      if (r != Stm32Result::Accepted) return EraseFailed(r, first);
      job_.pageWindow->Progress(kStm32WaitSteps, kStm32WaitSteps);
    } else if (!ErasePages(units, extended, sectors, first, last)) {
      return verdict_;
    }
    // A stop asked while the chip erased ends the run: the request went out,
    // so the flash may be erased in part.
    if (Stopped() || !ErasedAt(first, last)) return verdict_;
    if (job_.spanWindow != nullptr) {
      // last is inclusive, hence the + 1: 0x08000400-0x08000BFF counts 2048 bytes.
      MemorySpan span{first, last, 0, 0, uint64_t{last} - first + 1};
      span.wholeChip = units.empty();
      span.sizeFromRegister = flash.byRegister;
      job_.spanWindow->Span(span);
    }
    LogLine(job_.logWindow, LogLevel::Success, "Успешно");
    return Verdict::Succeeded;
  }

 private:
  // A chip under read-out protection refuses Read Memory at the command byte:
  // the probe reads the first word of flash, which changes nothing.
  bool Readable() {
    if (!Stm32CommandsListed(job_.logWindow, info_, {kStm32CmdReadMemory})) {
      verdict_ = Verdict::Failed;
      return false;
    }
    std::array<uint8_t, 4> probe{};
    Stm32Notes notes;
    const int32_t r =
        Stm32ReadMemory(link_, family_.flashStart, probe.data(), probe.size(), &notes);
    if (r == 4) return true;
    // A refused command byte is taken as read-out protection; a link failure or a refusal later in
    // the exchange is reported as a plain read error.
    if (r >= 0 && notes.commandRefused) {
      protected_ = true;
      return Refuse(kStm32ReadProtectedText), false;
    }
    return Fail(r < 0 ? Stm32Result::LinkFailed : Stm32Result::Refused, "Ошибка чтения",
                family_.flashStart),
           false;
  }

  // The chip's own flash size where it says so, else the family's.
  Flash FlashOfChip() {
    const Flash table{family_.flashStart, family_.flashEnd};
    const uint32_t at = Stm32FlashSizeAddress(family_.pid);
    if (at == 0) return table;
    std::array<uint8_t, 2> size{};
    const int32_t got = Stm32ReadMemory(link_, at, size.data(), size.size());
    // The low byte comes first: 0x80 0x00 gives 128 KiB. A short answer is sorted out by the got
    // == 2 test below.
    const uint32_t kib = static_cast<uint32_t>(size[0] | size[1] << 8);
    // Zero or more than the family's maximum is not believed. An erased-looking 0xFFFF would mean
    // 65535 KiB, which still fits 32 bits once multiplied and is turned down here.
    if (got == 2 && kib > 0 && kib * 1024 <= table.end - table.start) {
      LogLine(job_.logWindow, LogLevel::Info, "Объём FLASH по регистру микросхемы: %u k", kib);
      return {table.start, table.start + kib * 1024, true};
    }
    LogLine(job_.logWindow, LogLevel::Warning,
            "Объём FLASH не прочитан из микросхемы (регистр 0x%.8X): берётся объём семейства", at);
    return table;
  }

  std::optional<std::pair<uint32_t, uint32_t>> RangeWithin(const Flash& flash) {
    // Ranges are inclusive at both ends while flash.end is exclusive, so the last address is end -
    // 1.
    if (!job_.range) return std::make_pair(flash.start, flash.end - 1);
    const auto [from, to] = *job_.range;
    if (from <= to && from >= flash.start && to < flash.end) return job_.range;
    Refuse(FormatText("Диапазон 0x%.8X-0x%.8X вне FLASH микросхемы (0x%.8X-0x%.8X)", from, to,
                      flash.start, flash.end - 1));
    return std::nullopt;
  }

  // Reads [from, to] block by block. An answer is ours only if nothing follows
  // it: bytes found waiting before the next block's command, or coming after
  // the last answer, put the block before them out of step, and it is read again.
  bool ReadBlocks(uint32_t from, uint32_t to, std::vector<uint8_t>& bytes) {
    // Widened before the + 1 so that the count cannot wrap in 32 bits.
    const uint64_t total = uint64_t{to} - from + 1;
    bytes.assign(total, 0xFF);
    const size_t blocks = (total + kBlock - 1) / kBlock;
    // Counted per block, so trouble at one address does not use up the attempts of another.
    std::vector<int> rereads(blocks);
    const auto progress = [&](size_t done) {
      job_.pageWindow->Progress(static_cast<uint32_t>(std::min<uint64_t>(done * kBlock, total)),
                                static_cast<uint32_t>(total));
    };
    progress(0);
    // The loop takes one step past the last block, where it listens for late bytes instead of
    // reading. If stray bytes show up before block 2, k drops to 1, block 1 is read again and
    // block 2 after it, overwriting what was stored for both.
    for (size_t k = 0; k <= blocks;) {
      bool outOfStep = false;
      if (k == blocks) {
        const long late = QuietAfterAnswer();
        if (late < 0) return Fail(Stm32Result::LinkFailed, "Ошибка чтения", to), false;
        if (late == 0) break;
        outOfStep = true;
      } else {
        if (Stopped()) return false;
        const uint32_t address = from + static_cast<uint32_t>(k * kBlock);
        // The last block is cut to what remains of the range.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, total - k * kBlock));
        Stm32Notes notes;
        const int32_t got = Stm32ReadMemory(link_, address, &bytes[k * kBlock], n, &notes);
        if (got != static_cast<int32_t>(n)) {
          return Fail(got < 0 ? Stm32Result::LinkFailed : Stm32Result::Refused, "Ошибка чтения",
                      address),
                 false;
        }
        // Bytes found before block 0 belong to no block of this read, so there is nothing to
        // repeat. For later blocks progress waits until the block before is accepted.
        outOfStep = notes.strayBefore && k > 0;
        if (!outOfStep) progress(k + 1);
      }
      if (outOfStep) {
        // k is at least 1 here: the range holds at least one byte, so blocks is not 0, and block 0
        // is not marked out of step.
        if (++rereads[k - 1] >= kStm32ExchangeAttempts) {
          return Refuse(FormatText("Ошибка чтения, адрес 0x%.8X: ответы микросхемы не совпадают "
                                   "с запросами (лишние байты на линии)",
                                   from + static_cast<uint32_t>((k - 1) * kBlock))),
                 false;
        }
        --k;
        continue;
      }
      ++k;
    }
    return true;
  }

  // The reset vector, the second word of the vector table at the start of
  // flash, when the read holds it and it points into the flash.
  std::optional<uint32_t> ResetVector(const Flash& flash, uint32_t from,
                                      const std::vector<uint8_t>& bytes) {
    const uint32_t at = flash.start + 4;
    // The first test keeps at - from from wrapping. A read from the flash start needs at least 8
    // bytes to hold the vector, at offsets 4 to 7.
    if (from > at || at - from + 4 > bytes.size()) return std::nullopt;
    const size_t i = at - from;
    const uint32_t vector = static_cast<uint32_t>(
        bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t{bytes[i + 3]} << 24);
    // Bit 0 of a vector marks Thumb code and is no part of the address: 0x08000101 is tested as
    // 0x08000100 but returned with the bit. An erased word, 0xFFFFFFFF, falls outside the flash
    // and yields no vector.
    if ((vector & ~1u) < flash.start || (vector & ~1u) >= flash.end) return std::nullopt;
    LogLine(job_.logWindow, LogLevel::Info, "Вектор сброса: 0x%.8X", vector);
    return vector;
  }

  // Sends the units in batches of at most kStm32MaxErasePages, each with its own request and its
  // own answer to wait for.
  bool ErasePages(const std::vector<Stm32EraseUnit>& units, bool extended, bool sectors,
                  uint32_t first, uint32_t last) {
    LogLine(job_.logWindow, LogLevel::Info, "Стирание: %s, 0x%.8X-0x%.8X",
            Stm32EraseUnitsText(units.size(), sectors).c_str(), first, last);
    const auto perUnit = sectors ? kStm32SectorEraseTime : kStm32PageEraseTime;
    const auto all = static_cast<uint32_t>(units.size());
    for (size_t from = 0; from < units.size(); from += kStm32MaxErasePages) {
      // Erase has just checked for a stop before the first batch, so checking starts between
      // batches.
      if (from > 0 && Stopped()) return false;
      const size_t to = std::min(units.size(), from + kStm32MaxErasePages);
      std::vector<uint16_t> numbers;
      for (size_t i = from; i < to; ++i)
        numbers.push_back(units[i].number);
      // The chip answers after the whole batch is erased, so the wait grows with the number of
      // units in it.
      const auto timeout = kStm32EraseBaseTimeout + perUnit * static_cast<int>(numbers.size());
      BoardChanging();
      const Stm32Result r =
          Stm32ErasePages(link_, extended, numbers, timeout,
                          Stm32WaitProgress(*job_.pageWindow, static_cast<uint32_t>(from),
                                            static_cast<uint32_t>(numbers.size()), all, timeout));
      // The answer covers the batch as a whole, so the address reported is that of its first unit.
      if (r != Stm32Result::Accepted) return EraseFailed(r, units[from].start), false;
    }
    job_.pageWindow->Progress(all * kStm32WaitSteps, all * kStm32WaitSteps);
    return true;
  }

  // The chip said it erased: all of it is read back, as the chip may say so
  // of a page its write protection kept.
  bool ErasedAt(uint32_t first, uint32_t last) {
    LogLine(job_.logWindow, LogLevel::Info, "Проверка стирания 0x%.8X-0x%.8X", first, last);
    std::vector<uint8_t> bytes;
    // Goes through the same block reader as a read job, so out-of-step answers are repeated here
    // as well and progress starts again from 0.
    if (!ReadBlocks(first, last, bytes)) return false;
    const auto kept =
        std::find_if(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte != 0xFF; });
    if (kept == bytes.end()) return true;
    // The index of the first byte that is not 0xFF is its offset from first: index 5 after
    // 0x08000400 is 0x08000405.
    const uint32_t address = first + static_cast<uint32_t>(kept - bytes.begin());
    const Stm32EraseUnit unit = Stm32EraseUnitAt(family_, address);
    Refuse(
        FormatText("Ошибка стирания: по адресу 0x%.8X FLASH не стёрта (0x%.2X)", address, *kept));
    LogLine(job_.logWindow, LogLevel::Error,
            "%s %u (0x%.8X-0x%.8X) осталась как была, хотя микросхема подтвердила стирание. "
            "Возможно, она защищена от записи (write protection); снять защиту может команда "
            "Write Unprotect (corvane write ... --unprotect)",
            family_.pageSize == 0 ? "Сектор" : "Страница", static_cast<unsigned>(unit.number),
            unit.start, unit.end - 1);
    return false;
  }

  // The write-protection hint is for refusals alone; a broken link says nothing about protection,
  // and Fail may have turned the outcome into Stopped.
  Verdict EraseFailed(Stm32Result r, uint32_t address) {
    Fail(r, "Ошибка стирания", address);
    if (r == Stm32Result::Refused && verdict_ != Verdict::Stopped)
      LogLine(job_.logWindow, LogLevel::Error,
              "Возможно, страницы защищены от записи (write protection); снять защиту может "
              "команда Write Unprotect (corvane write ... --unprotect)");
    return verdict_;
  }

  // Told before the first request that changes the chip goes out.
  void BoardChanging() {
    // Batches call this each time, but the facts go out once. From then on Stopped also warns that
    // the flash may be partly erased.
    if (facts_.boardChanged) return;
    facts_.boardChanged = true;
    job_.pageWindow->Facts(facts_);
  }

  // Returns 0 when the line stayed quiet, -1 when the port failed, otherwise how many late bytes
  // were thrown away. One byte is waited for, then Drain takes whatever else has arrived.
  long QuietAfterAnswer() {
    uint8_t byte = 0;
    const int32_t got = link_.ReadWithin(&byte, 1, kLateByteWait);
    if (got <= 0) return got;
    const long more = link_.Drain();
    return more < 0 ? -1 : 1 + more;
  }

  // Has side effects: a true result has already been logged and stored in verdict_, so callers
  // just return.
  bool Stopped() {
    if (!StopAsked(job_)) return false;
    LogLine(job_.logWindow, LogLevel::Warning, "Прервано пользователем");
    if (facts_.boardChanged)
      LogLine(job_.logWindow, LogLevel::Warning,
              "FLASH может быть стёрта не полностью: сотрите её снова");
    verdict_ = Verdict::Stopped;
    return true;
  }

  // A stop takes precedence: if the user asked for one, the failure is not logged and the verdict
  // becomes Stopped.
  Verdict Fail(Stm32Result r, const char* what, uint32_t address) {
    if (Stopped()) return verdict_;
    LogLine(job_.logWindow, LogLevel::Error, "%s, адрес 0x%.8X: %s", what, address, Why(r));
    verdict_ = Verdict::Failed;
    return verdict_;
  }

  Verdict Refuse(const std::string& text) {
    // Passed as an argument and not as the format, since the text can hold a file path with a
    // percent sign.
    LogLine(job_.logWindow, LogLevel::Error, "%s", text.c_str());
    verdict_ = Verdict::Failed;
    return verdict_;
  }

  const MemoryJob& job_;
  Stm32Link& link_;
  const Stm32BootInfo& info_;
  const Stm32Family& family_;
  RunFacts facts_;
  // Set by Readable and read by Erase to choose its advice.
  bool protected_ = false;
  Verdict verdict_ = Verdict::Failed;
};

// Opens the job's port, identifies the chip, runs the step on it, closes the
// port and ends the run. A chip that does not answer gets what answered
// instead and what to check.
template <typename Step>
Verdict OnChip(const MemoryJob& job, Step step) {
  // Stays Failed when the port does not open or the chip is not identified.
  Verdict verdict = Verdict::Failed;
  Stm32Link link;
  // Sits between the port and the job's own trace, and is also given to the identification, which
  // can then tell what was heard.
  LineListener heard(job.trace);
  if (OpenProgrammingPort(job, [&] {
        return link.Open(job.portDevice, static_cast<uint32_t>(job.baudRate), &heard,
                         job.bootLines);
      })) {
    Stm32BootInfo info;
    if (const Stm32Family* family = Stm32IdentifyChip(job, link, info, &heard)) {
      MemoryRun run(job, link, info, *family);
      verdict = step(run);
    }
    // Reached for an unidentified chip too, so the leave sequence of the boot lines is still
    // played.
    link.Close();
  }
  // Sent whether or not the port opened, and after it has been closed again.
  job.pageWindow->ProgDone(job);
  return verdict;
}

}  // namespace

Verdict Stm32ReadRun(const MemoryJob& job) {
  // The output object comes from ReadIntoFile and is passed down to MemoryRun::Read, which commits
  // the text to it.
  return ReadIntoFile(job, [&](HexFileOutput& output) {
    return OnChip(job, [&](MemoryRun& run) { return run.Read(output); });
  });
}

Verdict Stm32EraseRun(const MemoryJob& job) {
  return OnChip(job, [](MemoryRun& run) { return run.Erase(); });
}

}  // namespace corvane
