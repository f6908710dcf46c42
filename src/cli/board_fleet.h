// The same job on several boards at once (`corvane write FILE -p A -p B`): one
// run per port, each on a thread of its own with its own link, so that a board
// that fails or hangs neither stops nor slows the others. Their lines share
// the terminal under their port names; a table closes the command.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/command_run.h"
#include "report/port_identity.h"

namespace corvane::cli {

struct FleetJob {
  std::string command;  // "write" or "verify": each run's name in JSON and the history
  std::string file;
  bool changesBoard = true;  // false: an interrupted run leaves every board as it was
  OutputOptions output;
};

// Runs runOne for each port at once, each in the CommandRun made for its port;
// runOne returns that run's exit status. Prints the closing table (or, with
// --json, one object with the boards' objects in "boards") and returns 0 when
// every board succeeded, 128 + the signal after an interrupt, otherwise 1.
int RunOnBoards(const FleetJob& job, const std::vector<PortIdentity>& ports,
                const std::function<int(CommandRun&)>& runOne);

}  // namespace corvane::cli
