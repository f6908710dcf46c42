// What the job commands (write, verify, wifi, info) share in their output: the
// output options, the time of a run as said, the log lines in JSON.
#pragma once

#include <string>
#include <vector>

#include "cli/terminal_report.h"
#include "report/program_ending.h"  // SecondsText
#include "report/report.h"

namespace CLI {
class App;
}

namespace corvane::cli {

// -q/--quiet, -v/--verbose (counted: -vv) and, when json, --json.
void AddOutputOptions(CLI::App& app, OutputOptions& options, bool json);

// The log lines as a JSON array of {"level", "text"}.
std::string JsonLogLines(const TerminalLog& log);

// The ranges of a file a run leaves out as a JSON array of {"first", "last",
// "reason"}: in the file's byte addresses, or in the run's own.
std::string JsonSkippedRanges(const std::vector<SkippedRange>& ranges, bool fileBytes);

}  // namespace corvane::cli
