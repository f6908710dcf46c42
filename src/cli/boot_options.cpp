#include "cli/boot_options.h"

#include <CLI/CLI.hpp>

#include "job/boot_lines.h"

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
  std::string error;
  std::optional<BootLines> lines =
      ParseBootLineTexts({options.boot, options.after}, "--boot", "--after", error);
  if (!lines) return Refusal{error};
  return *lines;
}

}  // namespace corvane::cli
