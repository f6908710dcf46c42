#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace corvane::cli {

// Placeholder until the command is built: it says so and does nothing.
Command AddSimV20Command(CLI::App& sim) {
  CLI::App* app = sim.add_subcommand("v20", "(not built yet)");
  return {app, [] { return 2; }};
}

}  // namespace corvane::cli
