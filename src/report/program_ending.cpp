#include "report/program_ending.h"

#include <cstdio>

#include "report/counted_noun.h"
#include "report/stopped_text.h"

namespace corvane {
namespace {

// The closing line of a failed run: how far it got and what the board may hold.
// "Итог: PIC24FJ64GA002, запись не завершена: записано и проверено 256 байт из
// 768. Память платы может быть стёрта или записана наполовину: запишите файл снова."
std::string FailedText(const RunFacts& facts, bool verifyOnly, bool boardTouched) {
  std::string text = SummaryStart(facts.chip);
  const std::string ofFile = facts.bytesTaken == 0 ? std::string()
                                                   : Counted(facts.bytesVerified, kBytes) + " из " +
                                                         std::to_string(facts.bytesTaken);
  if (verifyOnly) {
    text += ofFile.empty() ? "проверка не выполнена" : "проверка не пройдена: совпали " + ofFile;
    return text + ". Память платы не изменялась.";
  }
  if (!boardTouched) return text + "запись не выполнена. Память платы не изменялась.";
  text += "запись не завершена";
  if (!ofFile.empty()) text += ": записано и проверено " + ofFile;
  return text + ". Память платы может быть стёрта или записана наполовину: запишите файл снова.";
}

// "; не записано 16 байт файла: 0x7ffe00-0x7ffe07 (EEPROM данных)", or nothing
// when the run took the whole file.
std::string SkippedText(const RunFacts& facts, bool verifyOnly) {
  if (facts.bytesSkipped == 0) return {};
  std::string text = std::string(verifyOnly ? "; не проверено " : "; не записано ") +
                     Counted(facts.bytesSkipped, kBytes) + " файла:";
  for (size_t i = 0; i < facts.skipped.size(); ++i) {
    const SkippedRange& range = facts.skipped[i];
    char span[48];
    std::snprintf(span, sizeof span, "%s 0x%.6x-0x%.6x", i == 0 ? "" : ",", range.first,
                  range.last);
    text += span + (" (" + range.reason + ")");
  }
  return text;
}

// "Итог: PIC24FJ64GA002, записано 768 байт, проверено 768 байт за 1,20 с (640 байт/с)"
std::string SummaryText(const RunFacts& facts, double seconds, bool verifyOnly) {
  std::string text = "Итог: " + (facts.chip.empty() ? std::string("чип") : facts.chip);
  if (facts.bytesWritten > 0) text += ", записано " + Counted(facts.bytesWritten, kBytes);
  text += ", проверено " + Counted(facts.bytesVerified, kBytes) + " за " + SecondsText(seconds);
  if (seconds > 0) {
    const auto rate = static_cast<uint64_t>(static_cast<double>(facts.bytesVerified) / seconds);
    text += " (" + std::to_string(rate) + " байт/с)";
  }
  return text + SkippedText(facts, verifyOnly);
}

}  // namespace

EndTexts ProgramEndings(const RunFacts& facts, double seconds, bool verifyOnly, bool boardTouched) {
  return {ProgramStoppedText(verifyOnly, boardTouched),
          facts.bytesVerified > 0 ? SummaryText(facts, seconds, verifyOnly) : "",
          FailedText(facts, verifyOnly, boardTouched)};
}

const std::string& EndText(const EndTexts& texts, Verdict verdict) {
  switch (verdict) {
    case Verdict::Succeeded:
      return texts.summary;
    case Verdict::Stopped:
      return texts.stopped;
    case Verdict::Failed:
    case Verdict::Cancelled:
      break;
  }
  return texts.failed;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f с", seconds);
  std::string out = text;
  if (const size_t dot = out.find('.'); dot != std::string::npos) out[dot] = ',';
  return out;
}

std::string SummaryStart(const std::string& chip) {
  return "Итог: " + (chip.empty() ? std::string() : chip + ", ");
}

}  // namespace corvane
