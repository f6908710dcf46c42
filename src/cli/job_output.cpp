#include "cli/job_output.h"

#include <CLI/CLI.hpp>

#include "cli/json_text.h"

namespace corvane::cli {

void AddOutputOptions(CLI::App& app, OutputOptions& options, bool json) {
  CLI::Option* quiet = app.add_flag("-q,--quiet", options.quiet, "Выводить только ошибки и итог");
  app.add_flag("-v,--verbose", options.verbose,
               "Подробный вывод: обмен по порту байт за байтом с отметками времени")
      ->excludes(quiet);
  if (json) {
    app.add_flag("--json", options.json,
                 "В конце вывести один объект JSON для сценариев (итог, чип, адреса, байты, "
                 "время, строки журнала)");
  }
}

std::string JsonSkippedRanges(const std::vector<SkippedRange>& ranges, bool fileBytes) {
  std::string out = "[";
  for (const SkippedRange& range : ranges) {
    if (out.size() > 1) out += ", ";
    out += JsonObject()
               .Number("first", fileBytes ? range.firstByte : range.first)
               .Number("last", fileBytes ? range.lastByte : range.last)
               .Text("reason", range.reason)
               .str();
  }
  return out + "]";
}

std::string JsonLogLines(const TerminalLog& log) {
  std::string out = "[";
  for (const LoggedLine& line : log.lines()) {
    if (out.size() > 1) out += ", ";
    out += JsonObject().Text("level", LevelName(line.level)).Text("text", line.text).str();
  }
  return out + "]";
}

}  // namespace corvane::cli
