// `corvane sim`: the simulated boards serve pseudo-terminals, so the command
// has them only on POSIX.
#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace corvane::cli {

std::vector<Command> AddSimCommands(CLI::App& root) {
  // Without a board, the command lists them (see main).
  CLI::App* sim = root.add_subcommand("sim", "Смоделированная плата на псевдотерминале");
  return {AddSimPic24Command(*sim), AddSimStm32Command(*sim), AddSimV20Command(*sim)};
}

}  // namespace corvane::cli
