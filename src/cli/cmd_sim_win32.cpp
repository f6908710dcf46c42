// No `corvane sim` on Windows: the simulated boards serve pseudo-terminals.
// Windows runs are tested against the boards of a native build.
#include "cli/commands.h"

namespace corvane::cli {

std::vector<Command> AddSimCommands(CLI::App&) {
  return {};
}

}  // namespace corvane::cli
