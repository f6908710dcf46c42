// What the job commands (write, verify, wifi, info) share in their output: the
// output options, the time of a run as said, the log lines in JSON.
#pragma once

#include <string>

#include "cli/terminal_report.h"
#include "report/report.h"

namespace CLI {
class App;
}

namespace corvane::cli {

// -q/--quiet, -v/--verbose (counted: -vv) and, when json, --json.
void AddOutputOptions(CLI::App& app, OutputOptions& options, bool json);

// "1,25 с"
std::string SecondsText(double seconds);

// The log lines as a JSON array of {"level", "text"}.
std::string JsonLogLines(const TerminalLog& log);

}  // namespace corvane::cli
