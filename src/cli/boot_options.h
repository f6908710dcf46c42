// --boot and --after: the DTR and RTS sequences a command plays to put the
// board into its bootloader before the run and out of it afterwards. Any
// command that runs a job on a board takes them the same way:
//
//   AddBootLineOptions(*app, options->boot);               // when the command is made
//   Result<BootLines> lines = ParseBootLines(options.boot);  // before the run
//   if (!lines) return Refuse(lines.error());
//   run.SetBootLines(*lines);                              // Attach passes them on
#pragma once

#include <string>

#include "cli/refusal.h"
#include "serial/modem_lines.h"

namespace CLI {
class App;
}

namespace corvane::cli {

struct BootLineOptions {
  std::string boot;   // --boot: a wiring's name or steps; empty: the lines are left alone
  std::string after;  // --after: the same
};

void AddBootLineOptions(CLI::App& app, BootLineOptions& options);

// The sequences the options name; a usage error when one is neither a wiring
// nor steps that can be played.
Result<BootLines> ParseBootLines(const BootLineOptions& options);

}  // namespace corvane::cli
