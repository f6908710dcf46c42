#include "job/memory_operation.h"

#include <cctype>
#include <cstdio>

#include "pic24/pic24_memory_run.h"
#include "report/counted_noun.h"
#include "report/program_ending.h"
#include "stm32/stm32_memory_run.h"

namespace corvane {
namespace {

std::optional<uint32_t> ParseHexAddress(std::string digits) {
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
}

// "Итог: PIC24FJ64GA002, прочитано 88064 байта (0x000000-0x00abff) за 17,20 с (5120 байт/с),
// в файле 3072 байта"
std::string ReadSummaryText(MemoryTarget target, const std::string& chip, const MemorySpan& span,
                            double seconds) {
  std::string text = "Итог: " + chip + ", прочитано " + Counted(span.bytesRead, kBytes) + " (" +
                     RangeText(target, span) + ") за " + SecondsText(seconds);
  if (seconds > 0) {
    const auto rate = static_cast<uint64_t>(static_cast<double>(span.bytesRead) / seconds);
    text += " (" + std::to_string(rate) + " байт/с)";
  }
  return text + ", в файле " + Counted(span.bytesInFile, kBytes);
}

// "Итог: STM32F10x Medium density, стёрто 0x08000000-0x0801FFFF за 1,02 с". A mass
// erase names no range: the chip erased all it has, and only the size it
// tells (or its family's) was read back.
std::string EraseSummaryText(MemoryTarget target, const std::string& chip, const MemorySpan& span,
                             double seconds) {
  std::string what = "стёрто " + RangeText(target, span);
  if (span.wholeChip) {
    what = "стёрта вся FLASH (проверено " + RangeText(target, span) + ": " +
           std::to_string(span.bytesErased / 1024) + " k по " +
           (span.sizeFromRegister ? "регистру размера FLASH" : "таблице семейства") + ")";
  } else if (span.kept) {
    what += ", кроме области бутлоадера " + RangeText(target, KeptSpan(span)) + ",";
  }
  return "Итог: " + chip + ", " + what + " за " + SecondsText(seconds);
}

}  // namespace

bool ParseAddressRangeText(const std::string& text, AddressRange& range, std::string& error) {
  range.reset();
  if (text.empty()) return true;
  const size_t dash = text.find('-');
  error = "Неверный диапазон адресов: " + text +
          " (нужно ОТ-ДО, шестнадцатеричные адреса, например 0x0800-0x0fff)";
  if (dash == std::string::npos) return false;
  const std::optional<uint32_t> from = ParseHexAddress(text.substr(0, dash));
  const std::optional<uint32_t> to = ParseHexAddress(text.substr(dash + 1));
  if (!from || !to) return false;
  if (*from > *to) {
    error = "Неверный диапазон адресов: " + text + " (начало больше конца)";
    return false;
  }
  error.clear();
  range = std::make_pair(*from, *to);
  return true;
}

std::string AddressText(MemoryTarget target, uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, target == MemoryTarget::Pic24 ? "0x%.6x" : "0x%.8X", address);
  return text;
}

std::string RangeText(MemoryTarget target, const MemorySpan& span) {
  return AddressText(target, span.first) + "-" + AddressText(target, span.last);
}

MemorySpan KeptSpan(const MemorySpan& span) {
  MemorySpan kept;
  kept.first = span.kept->first;
  kept.last = span.kept->second;
  return kept;
}

Verdict RunMemoryJob(MemoryOperation operation, MemoryTarget target, const MemoryJob& job) {
  if (operation == MemoryOperation::Read)
    return target == MemoryTarget::Pic24 ? Pic24ReadRun(job) : Stm32ReadRun(job);
  return target == MemoryTarget::Pic24 ? Pic24EraseRun(job) : Stm32EraseRun(job);
}

EndTexts MemoryEndings(MemoryOperation operation, MemoryTarget target, const std::string& chip,
                       const std::optional<MemorySpan>& span, double seconds, bool boardChanged) {
  if (operation == MemoryOperation::Read) {
    return {
        "Чтение прервано. Память платы не изменялась, файл не записан.",
        span ? ReadSummaryText(target, chip, *span, seconds) : "",
        SummaryStart(chip) + "чтение не выполнено. Память платы не изменялась, файл не записан."};
  }
  if (!boardChanged) {
    return {"Стирание прервано до начала. Память платы не изменялась.",
            span ? EraseSummaryText(target, chip, *span, seconds) : "",
            SummaryStart(chip) + "стирание не выполнено. Память платы не изменялась."};
  }
  return {"Стирание прервано. Память платы может быть стёрта не полностью: сотрите её снова.",
          span ? EraseSummaryText(target, chip, *span, seconds) : "",
          SummaryStart(chip) +
              "стирание не завершено. Память платы может быть стёрта не полностью: сотрите её "
              "снова."};
}

}  // namespace corvane
