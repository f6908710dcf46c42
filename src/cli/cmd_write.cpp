#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace corvane::cli {

// Placeholder until the command is built: it says so and does nothing.
Command AddWriteCommand(CLI::App& root) {
  CLI::App* app = root.add_subcommand("write", "(not built yet)");
  return {app, [] { return 2; }};
}

Command AddVerifyCommand(CLI::App& root) {
  CLI::App* app = root.add_subcommand("verify", "(not built yet)");
  return {app, [] { return 2; }};
}
}  // namespace corvane::cli
