#include "cli/boot_options.h"

#include <CLI/CLI.hpp>

namespace corvane::cli {
namespace {

std::string WiringsText(bool leaving) {
  std::string text;
  for (const ModemLineWiring& wiring : kModemLineWirings) {
    text += "; " + std::string(wiring.name) + " (" + std::string(wiring.wiring) +
            "): " + std::string(leaving ? wiring.leave : wiring.enter);
  }
  return text;
}

Result<ModemLineSequence> Parse(const std::string& text, const char* option, bool leaving) {
  if (text.empty()) return ModemLineSequence{};
  std::string error;
  std::optional<ModemLineSequence> sequence = ParseModemLines(text, leaving, error);
  if (!sequence) {
    std::string names;
    for (const ModemLineWiring& wiring : kModemLineWirings)
      names += (names.empty() ? "" : ", ") + std::string(wiring.name);
    return Refusal{"Неверная последовательность линий " + std::string(option) + " «" + text +
                   "»: " + error + ". Укажите схему (" + names +
                   ") или шаги ЛИНИЯ=0|1[:МС] через запятую, например dtr=1:100,dtr=0"};
  }
  return *sequence;
}

}  // namespace

void AddBootLineOptions(CLI::App& app, BootLineOptions& options) {
  app.add_option("--boot", options.boot,
                 "Перед работой ввести плату в загрузчик линиями DTR и RTS: схема подключения "
                 "или шаги ЛИНИЯ=1|0[:МС] через запятую (1 — линия включена, на выводе "
                 "TTL-адаптера низкий уровень; МС — пауза после шага)" +
                     WiringsText(false));
  app.add_option("--after", options.after,
                 "После работы (и после ошибки) вывести плату из загрузчика линиями DTR и RTS: "
                 "схема или шаги, как у --boot" +
                     WiringsText(true));
}

Result<BootLines> ParseBootLines(const BootLineOptions& options) {
  Result<ModemLineSequence> enter = Parse(options.boot, "--boot", false);
  if (!enter) return enter.error();
  Result<ModemLineSequence> leave = Parse(options.after, "--after", true);
  if (!leave) return leave.error();
  return BootLines{*enter, *leave};
}

}  // namespace corvane::cli
