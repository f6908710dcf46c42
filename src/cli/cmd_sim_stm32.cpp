#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace corvane::cli {

// Placeholder until the command is built: it says so and does nothing.
Command AddSimStm32Command(CLI::App& sim) {
  CLI::App* app = sim.add_subcommand("stm32", "(not built yet)");
  return {app, [] { return 2; }};
}

}  // namespace corvane::cli
