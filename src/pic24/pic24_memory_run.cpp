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
  const uint32_t page = layout.eraseBlock / 2;
  const uint32_t first = range->first - range->first % page;
  const uint32_t last = range->second - range->second % page + page - 1;
  job.pageWindow->Facts({.chip = device.name});

  const std::string question = FormatText(
      "Стереть программную память %s, адреса 0x%.6x-0x%.6x? Свою область бутлоадер сохранит.",
      device.name.c_str(), first, last);
  if (job.confirm && !job.confirm(question)) {
    if (StopAsked(job)) return Stopped(job);
    LogLine(job.logWindow, LogLevel::Error, "Стирание отменено: нет подтверждения");
    return Verdict::Cancelled;
  }
  if (StopAsked(job)) return Stopped(job);
  LogLine(job.logWindow, LogLevel::Info, "Стирание 0x%.6x-0x%.6x...", first, last);
  RunFacts facts{.chip = device.name};
  const Pic24Result erased = Pic24Erase(
      link, first, last, layout.eraseBlock,
      [&](uint32_t done, uint32_t total) {
        // An erase request follows: from now on the board may be erased.
        if (!facts.boardChanged) {
          facts.boardChanged = true;
          job.pageWindow->Facts(facts);
        }
        job.pageWindow->Progress(done, total);
      },
      [&job] { return StopAsked(job); });
  if (!Pic24ReportResult(job, erased))
    return erased == Pic24Result::Aborted ? Verdict::Stopped : Verdict::Failed;
  if (job.spanWindow != nullptr)
    job.spanWindow->Span({first, last, 0, 0, (uint64_t{last} - first + 1) * 2});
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
  return Pic24RunOnChip(job, [&](Pic24Link& link, const Pic24Device& device) {
    return EraseChip(link, job, device);
  });
}

}  // namespace corvane
