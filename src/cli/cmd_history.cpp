// `corvane history`: the last runs of both programs from the history file,
// as a table (newest last) or as JSON, optionally only those of one port or
// one file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/platform.h"
#include "report/history.h"
#include "report/history_table.h"

namespace corvane::cli {
namespace {

struct HistoryOptions {
  size_t count = 20;
  bool json = false;
  bool wide = false;
  std::string port;
  std::string file;
};

// "5", "COM5", "com5" or "\\.\COM12": the number; nothing for anything else
// (a device path, matched as written).
std::optional<int32_t> PortNumberOf(std::string text) {
  if (text.starts_with("\\\\.\\")) text.erase(0, 4);
  if (text.size() > 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
      (text[2] == 'M' || text[2] == 'm'))
    text.erase(0, 3);
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return static_cast<int32_t>(std::stol(text));
}

// By number or COM name; else by device: the one a line names (older lines
// name the port map's link), or the one behind the link given.
bool SamePort(const HistoryEntry& entry, const std::string& port) {
  if (const std::optional<int32_t> number = PortNumberOf(port)) return entry.portNumber == *number;
  if (entry.device.empty()) return false;
  return entry.device == port || entry.device == DeviceBehind(port) ||
         DeviceBehind(entry.device) == DeviceBehind(port);
}

// The terminal's width when output goes to one, else what most are.
size_t TableWidth() {
  const int columns = TerminalColumns(stdout);
  return columns > 0 ? static_cast<size_t>(columns) : 100;
}

// The file as given, as an absolute path, or by its name alone.
bool SameFile(const HistoryEntry& entry, const std::string& file) {
  if (entry.file == file || entry.fileSha256 == file) return true;
  const std::filesystem::path given = PathFromUtf8(file);
  const std::filesystem::path recorded = PathFromUtf8(entry.file);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(given, error);
  if (!error && absolute.lexically_normal() == recorded.lexically_normal()) return true;
  return !given.has_parent_path() && recorded.filename() == given;
}

int ShowHistory(const HistoryOptions& options) {
  const std::filesystem::path file = HistoryFilePath();
  const std::u8string path = file.u8string();
  std::string problem;
  std::vector<HistoryEntry> entries = ReadHistory(file, &problem);
  if (!problem.empty()) {
    std::fprintf(stderr, "Не удалось прочитать журнал работ %s: %s\n",
                 std::string(path.begin(), path.end()).c_str(), problem.c_str());
  }
  std::erase_if(entries, [&](const HistoryEntry& entry) {
    return (!options.port.empty() && !SamePort(entry, options.port)) ||
           (!options.file.empty() && !SameFile(entry, options.file));
  });
  if (entries.size() > options.count)
    entries.erase(entries.begin(), entries.end() - static_cast<ptrdiff_t>(options.count));
  if (options.json) {
    std::string text = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
      text += i == 0 ? "\n  " : ",\n  ";
      text += HistoryLine(entries[i]);
    }
    std::printf("%s%s]\n", text.c_str(), entries.empty() ? "" : "\n");
    return problem.empty() ? 0 : 1;
  }
  if (entries.empty()) {
    if (problem.empty())
      std::fprintf(stderr, "Журнал работ пуст (%s)\n",
                   std::string(path.begin(), path.end()).c_str());
    return problem.empty() ? 0 : 1;
  }
  std::printf("%s", HistoryTableText(entries, TableWidth(), options.wide).c_str());
  return problem.empty() ? 0 : 1;
}

}  // namespace

Command AddHistoryCommand(CLI::App& root) {
  auto options = std::make_shared<HistoryOptions>();
  CLI::App* app = root.add_subcommand(
      "history",
      "Показать журнал работ: последние записи, проверки, чтения, стирания и настройки Wi-Fi "
      "обеих программ (новые внизу)");
  app->add_option("-n", options->count, "Сколько последних работ показать (по умолчанию 20)")
      ->check(CLI::Range(static_cast<size_t>(1), static_cast<size_t>(1000000)));
  app->add_flag("--json", options->json, "Вывести работы массивом JSON, как они записаны");
  app->add_flag("--wide", options->wide,
                "Показать все столбцы полностью (без --wide таблица умещается в ширину "
                "терминала, длинные пути сокращаются слева)");
  app->add_option("-p,--port", options->port,
                  "Только работы с этим портом (номер, имя COM или путь устройства)");
  app->add_option("--file", options->file,
                  "Только работы с этим файлом (путь, имя файла или его SHA-256)");
  return {app, [options] { return ShowHistory(*options); }};
}

}  // namespace corvane::cli
