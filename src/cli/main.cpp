#include <CLI/CLI.hpp>

#include <vector>

#include "cli/commands.h"
#include "cli/platform.h"

namespace {

constexpr const char* kVersion = "corvane 1.2 (сборка 26)";

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane::cli;
  PrepareConsole();
  CLI::App root{
      "Corvane Programmer: write and verify controller firmware, identify STM32 chips "
      "and set the Wi-Fi network of a V20 board over a serial port."};
  // A path such as /tmp/x.hex is a file, not an option, on every platform.
  root.allow_windows_style_options(false);
  root.set_version_flag("--version", kVersion);
  root.require_subcommand(1);

  std::vector<Command> commands = {
      AddInfoCommand(root), AddWriteCommand(root), AddVerifyCommand(root),
      AddWifiCommand(root), AddPortsCommand(root),
  };
  for (Command& command : AddSimCommands(root))
    commands.push_back(std::move(command));

  try {
    root.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version exit 0; every real usage error exits 2.
    const int code = root.exit(e);
    return code == 0 ? 0 : 2;
  }
  for (const Command& command : commands) {
    if (command.app != nullptr && command.app->parsed()) return command.run();
  }
  return 2;
}
