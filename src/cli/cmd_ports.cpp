#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace corvane::cli {

// Placeholder until the command is built: it says so and does nothing.
Command AddPortsCommand(CLI::App& root) {
  CLI::App* app = root.add_subcommand("ports", "(not built yet)");
  return {app, [] { return 2; }};
}

}  // namespace corvane::cli
