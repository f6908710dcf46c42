// `corvane sim`: the simulated boards serve pseudo-terminals, so the command
// has them only on POSIX.
#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace corvane::cli {

std::vector<Command> AddSimCommands(CLI::App& root) {
  CLI::App* sim = root.add_subcommand("sim", "Serve a simulated board on a pseudo-terminal");
  sim->require_subcommand(1);
  return {AddSimPic24Command(*sim), AddSimStm32Command(*sim), AddSimV20Command(*sim)};
}

}  // namespace corvane::cli
