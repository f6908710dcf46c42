#include "pic24/pic24_memory_run.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "image/backup_file.h"
#include "image/hex_writer.h"
#include "pic24/pic24_sequence.h"
#include "report/log_line.h"

namespace corvane {
namespace {

// A read asks for at most this many addresses: 256 image bytes.
constexpr uint32_t kReadAddresses = kPic24MaxData / 2;

// The serial bootloader sits right after the interrupt vector table and keeps
// its region from every erase and write: up to kBootloaderLast in every
// revision, up to kBootloaderLastAtMost in the later one (QL6), whose firmware
// begins at 0x2000.
constexpr uint32_t kBootloaderFirst = 0x0400;
constexpr uint32_t kBootloaderLast = 0x13FF;
constexpr uint32_t kBootloaderLastAtMost = 0x1FFF;

bool StopAsked(const MemoryJob& job) {
  return job.stopCheck && job.stopCheck();
}

Verdict Stopped(const MemoryJob& job) {
  Pic24ReportResult(job, Pic24Result::Aborted);
  return Verdict::Stopped;
}

// The addresses the job asks for, or all of [0, last]; nothing after logging
// that the range leaves them.
std::optional<std::pair<uint32_t, uint32_t>> RangeWithin(const MemoryJob& job, uint32_t last,
                                                         const char* memory) {
  if (!job.range) return std::make_pair(uint32_t{0}, last);
  const auto [from, to] = *job.range;
  if (from <= to && to <= last) return job.range;
  LogLine(job.logWindow, LogLevel::Error, "Диапазон 0x%.6x-0x%.6x вне %s (0x000000-0x%.6x)", from,
          to, memory, last);
  return std::nullopt;
}

// An erased word reads back as ones in its three bytes; the fourth, the
// phantom byte, is not memory.
bool Erased(const uint8_t* words, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    if (i % 4 != 3 && words[i] != 0xFF) return false;
  return true;
}

// The rows that are not erased, as HEX segments (byte addresses), adjacent
// rows joined.
std::vector<HexSegment> RowsInUse(const std::vector<uint8_t>& bytes, uint32_t rowBytes) {
  std::vector<HexSegment> segments;
  for (size_t at = 0; at < bytes.size(); at += rowBytes) {
    const size_t n = std::min<size_t>(rowBytes, bytes.size() - at);
    if (Erased(&bytes[at], n)) continue;
    if (segments.empty() ||
        segments.back().address + segments.back().data.size() != static_cast<uint32_t>(at))
      segments.push_back({static_cast<uint32_t>(at), {}});
    segments.back().data.insert(segments.back().data.end(), bytes.begin() + static_cast<long>(at),
                                bytes.begin() + static_cast<long>(at + n));
  }
  return segments;
}

// Where the reset vector at address 0 sends the chip: a GOTO there (opcode
// 0x04 with the low address bits, then a word with the high seven bits).
std::optional<uint32_t> ResetTarget(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 8 || bytes[2] != 0x04 || bytes[5] != 0 || bytes[6] != 0 ||
      (bytes[4] & 0x80) != 0)
    return std::nullopt;
  return static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[4] << 16) & ~1u;
}

uint64_t BytesIn(const std::vector<HexSegment>& segments) {
  uint64_t n = 0;
  for (const HexSegment& s : segments)
    n += s.data.size();
  return n;
}

// Reads [from, to] (whole words) into bytes; Ok, NoLink or Aborted, with the
// address that failed.
Pic24Result ReadRange(Pic24Link& link, const MemoryJob& job, uint32_t from, uint32_t to,
                      std::vector<uint8_t>& bytes, uint32_t& failedAt) {
  const uint32_t total = to - from + 1;
  std::array<uint8_t, kPic24MaxData> block{};
  bytes.reserve(size_t{total} * 2);
  for (uint32_t address = from; address <= to;) {
    job.pageWindow->Progress(address - from, total);
    if (StopAsked(job)) return Pic24Result::Aborted;
    const uint32_t n = std::min(kReadAddresses, to - address + 1);
    const Pic24Request read{.command = CMD_READ_PROGRAM,
                            .byteCount = static_cast<uint16_t>(2 * n),
                            .address = address,
                            .unitSize = 4,
                            .addressScale = 2,
                            .attempts = 2};
    if (Pic24ReadMemory(link, read, block.data()) < static_cast<int>(2 * n)) {
      failedAt = address;
      return StopAsked(job) ? Pic24Result::Aborted : Pic24Result::NoLink;
    }
    bytes.insert(bytes.end(), block.begin(), block.begin() + 2 * n);
    address += n;
  }
  job.pageWindow->Progress(total, total);
  return Pic24Result::Ok;
}

Verdict ReadChip(Pic24Link& link, const MemoryJob& job, const Pic24Device& device,
                 HexFileOutput& output) {
  const std::optional<std::pair<uint32_t, uint32_t>> range =
      RangeWithin(job, device.lastAddress, "программной памяти чипа");
  if (!range) return Verdict::Failed;
  // Whole words: a word is two addresses.
  const uint32_t from = range->first & ~1u, to = range->second | 1u;
  job.pageWindow->Facts({.chip = device.name});
  LogLine(job.logWindow, LogLevel::Info, "Чтение программной памяти 0x%.6x-0x%.6x", from, to);

  std::vector<uint8_t> bytes;
  uint32_t failedAt = 0;
  const Pic24Result read = ReadRange(link, job, from, to, bytes, failedAt);
  if (read != Pic24Result::Ok) {
    Pic24ReportResult(job, read);
    if (read == Pic24Result::Aborted) return Verdict::Stopped;
    LogLine(job.logWindow, LogLevel::Error, "Ошибка чтения, адрес 0x%.6x", failedAt);
    return Verdict::Failed;
  }

  std::vector<HexSegment> segments;
  if (job.range) {
    segments.push_back({2 * from, std::move(bytes)});
  } else {
    segments = RowsInUse(bytes, Pic24LayoutOf(device).rowSize);
  }
  std::optional<uint32_t> start;
  if (from == 0) {
    const std::vector<uint8_t>& head = job.range ? segments.front().data : bytes;
    if (const std::optional<uint32_t> target = ResetTarget(head)) {
      LogLine(job.logWindow, LogLevel::Info, "Вектор сброса: переход на адрес 0x%.6x", *target);
      start = 2 * *target;
    }
  }
  const uint64_t inFile = BytesIn(segments);
  std::string reason;
  if (!output.Commit(HexFileText(segments, start), reason)) {
    LogLine(job.logWindow, LogLevel::Error, "Не могу записать файл %s: %s", job.filePath.c_str(),
            reason.c_str());
    return Verdict::Failed;
  }
  const uint64_t readBytes = uint64_t{to - from + 1} * 2;
  LogLine(job.logWindow, LogLevel::Info, "Файл %s: %s%s", job.filePath.c_str(),
          BytesOfRead(inFile, readBytes).c_str(),
          inFile < readBytes ? " (стёртые строки не записаны)" : "");
  if (job.spanWindow != nullptr) job.spanWindow->Span({from, to, readBytes, inFile});
  LogLine(job.logWindow, LogLevel::Success, "Успешно");
  return Verdict::Succeeded;
}

// Pages of [first, last] outside the bootloader's region, as runs of addresses.
std::vector<std::pair<uint32_t, uint32_t>> OutsideBootloader(uint32_t first, uint32_t last) {
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  if (first < kBootloaderFirst) pieces.emplace_back(first, std::min(last, kBootloaderFirst - 1));
  if (last > kBootloaderLast) pieces.emplace_back(std::max(first, kBootloaderLast + 1), last);
  return pieces;
}

// What one erase run of a chip covers and keeps.
struct ErasePlan {
  uint32_t first = 0, last = 0;  // whole pages
  uint32_t page = 0;             // addresses a page
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  // Within [first, last], the addresses the bootloader keeps; none when empty.
  uint32_t keptFirst = 1, keptLast = 0;
};

// Reads every erased page back. A page the bootloader of a later revision
// keeps (its region reaches further, up to kBootloaderLastAtMost) still holds
// its code: such pages, one after another from where its region may begin,
// join the kept ones; any other page that is not erased fails the check.
Verdict CheckErased(Pic24Link& link, const MemoryJob& job, ErasePlan& plan) {
  for (const auto& [from, to] : plan.pieces) {
    LogLine(job.logWindow, LogLevel::Info, "Проверка стирания 0x%.6x-0x%.6x", from, to);
    std::vector<uint8_t> bytes;
    uint32_t failedAt = 0;
    const Pic24Result read = ReadRange(link, job, from, to, bytes, failedAt);
    if (read != Pic24Result::Ok) {
      Pic24ReportResult(job, read);
      if (read == Pic24Result::Aborted) return Verdict::Stopped;
      LogLine(job.logWindow, LogLevel::Error, "Ошибка чтения после стирания, адрес 0x%.6x",
              failedAt);
      return Verdict::Failed;
    }
    bool bootloaderRun = from == kBootloaderLast + 1;
    for (uint32_t at = from; at <= to; at += plan.page) {
      const uint8_t* words = &bytes[size_t{at - from} * 2];
      if (Erased(words, size_t{plan.page} * 2)) {
        bootloaderRun = false;
        continue;
      }
      if (bootloaderRun && at + plan.page - 1 <= kBootloaderLastAtMost) {
        if (plan.keptFirst > plan.keptLast) plan.keptFirst = at;
        plan.keptLast = at + plan.page - 1;
        continue;
      }
      for (uint32_t word = 0; word < plan.page; word += 2) {
        if (Erased(words + size_t{word} * 2, 4)) continue;
        LogLine(job.logWindow, LogLevel::Error,
                "Ошибка стирания: по адресу 0x%.6x память не стёрта (0x%.2x%.2x%.2x)", at + word,
                words[size_t{word} * 2 + 2], words[size_t{word} * 2 + 1], words[size_t{word} * 2]);
        break;
      }
      if (at <= kBootloaderLastAtMost)
        LogLine(job.logWindow, LogLevel::Error,
                "Возможно, это область бутлоадера: у бутлоадера QL6 она доходит до 0x%.6x",
                kBootloaderLastAtMost);
      return Verdict::Failed;
    }
  }
  if (plan.keptLast > kBootloaderLast) {
    LogLine(job.logWindow, LogLevel::Info,
            "Бутлоадер этой платы хранит для себя и адреса до 0x%.6x: они не стёрты",
            plan.keptLast);
  }
  return Verdict::Succeeded;
}

Verdict EraseChip(Pic24Link& link, const MemoryJob& job, const Pic24Device& device) {
  const Pic24Layout layout = Pic24LayoutOf(device);
  const bool keepsTopPage = layout.eraseEnd != device.lastAddress;
  const std::optional<std::pair<uint32_t, uint32_t>> range = RangeWithin(
      job, layout.eraseEnd,
      keepsTopPage ? "стираемой памяти чипа: последняя страница, с конфигурационными словами, "
                     "не стирается"
                   : "программной памяти чипа");
  if (!range) return Verdict::Failed;
  // Whole pages: an erase block covers half as many addresses as its bytes.
  ErasePlan plan;
  plan.page = layout.eraseBlock / 2;
  plan.first = range->first - range->first % plan.page;
  plan.last = range->second - range->second % plan.page + plan.page - 1;
  plan.pieces = OutsideBootloader(plan.first, plan.last);
  if (plan.first <= kBootloaderLast && plan.last >= kBootloaderFirst) {
    plan.keptFirst = std::max(plan.first, kBootloaderFirst);
    plan.keptLast = std::min(plan.last, kBootloaderLast);
  }
  job.pageWindow->Facts({.chip = device.name});

  const std::string question = FormatText(
      "Стереть программную память %s, адреса 0x%.6x-0x%.6x? Свою область бутлоадер сохранит.",
      device.name.c_str(), plan.first, plan.last);
  if (job.confirm && !job.confirm(question)) {
    if (StopAsked(job)) return Stopped(job);
    LogLine(job.logWindow, LogLevel::Error, "Стирание отменено: нет подтверждения");
    return Verdict::Cancelled;
  }
  if (StopAsked(job)) return Stopped(job);
  if (plan.keptFirst <= plan.keptLast)
    LogLine(job.logWindow, LogLevel::Info,
            "Область бутлоадера 0x%.6x-0x%.6x не стирается: бутлоадер хранит её для себя",
            kBootloaderFirst, kBootloaderLast);
  RunFacts facts{.chip = device.name};
  uint32_t total = 0;
  for (const auto& [from, to] : plan.pieces)
    total += to - from + 1;
  uint32_t before = 0;  // addresses of the pieces erased before this one
  for (const auto& [from, to] : plan.pieces) {
    LogLine(job.logWindow, LogLevel::Info, "Стирание 0x%.6x-0x%.6x...", from, to);
    const Pic24Result erased = Pic24Erase(
        link, from, to, layout.eraseBlock,
        [&](uint32_t done, uint32_t) {
          // An erase request follows: from now on the board may be erased.
          if (!facts.boardChanged) {
            facts.boardChanged = true;
            job.pageWindow->Facts(facts);
          }
          job.pageWindow->Progress(before + done, total);
        },
        [&job] { return StopAsked(job); });
    if (erased != Pic24Result::Ok) {
      Pic24ReportResult(job, erased);
      return erased == Pic24Result::Aborted ? Verdict::Stopped : Verdict::Failed;
    }
    before += to - from + 1;
  }
  if (const Verdict checked = CheckErased(link, job, plan); checked != Verdict::Succeeded)
    return checked;
  const uint32_t kept = plan.keptFirst <= plan.keptLast ? plan.keptLast - plan.keptFirst + 1 : 0;
  if (kept == plan.last - plan.first + 1) {
    LogLine(job.logWindow, LogLevel::Error,
            "Ничего не стёрто: адреса 0x%.6x-0x%.6x хранит бутлоадер", plan.first, plan.last);
    return Verdict::Failed;
  }
  if (job.spanWindow != nullptr) {
    MemorySpan span{plan.first, plan.last, 0, 0, (uint64_t{plan.last} - plan.first + 1 - kept) * 2};
    if (kept > 0) span.kept = std::make_pair(plan.keptFirst, plan.keptLast);
    job.spanWindow->Span(span);
  }
  Pic24ReportResult(job, Pic24Result::Ok);
  if (keepsTopPage && !job.range)
    LogLine(job.logWindow, LogLevel::Info,
            "Последняя страница (0x%.6x-0x%.6x) с конфигурационными словами сохранена",
            layout.eraseEnd + 1, device.lastAddress);
  return Verdict::Succeeded;
}

}  // namespace

Verdict Pic24ReadRun(const MemoryJob& job) {
  return ReadIntoFile(job, [&](HexFileOutput& output) {
    return Pic24RunOnChip(job, [&](Pic24Link& link, const Pic24Device& device) {
      return ReadChip(link, job, device, output);
    });
  });
}

Verdict Pic24EraseRun(const MemoryJob& job) {
  // A range the bootloader's region holds whole would erase nothing.
  if (job.range && job.range->first >= kBootloaderFirst && job.range->second <= kBootloaderLast) {
    LogLine(job.logWindow, LogLevel::Error,
            "Диапазон 0x%.6x-0x%.6x лежит в области бутлоадера (0x%.6x-0x%.6x): бутлоадер её не "
            "стирает",
            job.range->first, job.range->second, kBootloaderFirst, kBootloaderLast);
    job.pageWindow->ProgDone(job);
    return Verdict::Failed;
  }
  return Pic24RunOnChip(job, [&](Pic24Link& link, const Pic24Device& device) {
    return EraseChip(link, job, device);
  });
}

}  // namespace corvane
