#include "job/boot_lines.h"

namespace corvane {
namespace {

bool ParseOne(const std::string& text, const std::string& field, bool leaving,
              ModemLineSequence& sequence, std::string& error) {
  if (text.empty()) return true;
  std::string why;
  std::optional<ModemLineSequence> parsed = ParseModemLines(text, leaving, why);
  if (parsed) {
    sequence = std::move(*parsed);
    return true;
  }
  std::string names;
  for (const ModemLineWiring& wiring : kModemLineWirings)
    names += (names.empty() ? "" : ", ") + std::string(wiring.name);
  error = "Неверная последовательность линий " + field + " «" + text + "»: " + why +
          ". Укажите схему (" + names +
          ") или шаги ЛИНИЯ=0|1[:МС] через запятую, например dtr=1:100,dtr=0";
  return false;
}

}  // namespace

std::optional<BootLines> ParseBootLineTexts(const BootLineTexts& texts,
                                            const std::string& enterName,
                                            const std::string& leaveName, std::string& error) {
  BootLines lines;
  if (!ParseOne(texts.enter, enterName, false, lines.enter, error) ||
      !ParseOne(texts.leave, leaveName, true, lines.leave, error))
    return std::nullopt;
  return lines;
}

}  // namespace corvane
