#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/platform.h"

namespace {

// The project's version, the same number the desktop program's About box shows.
const std::string kVersion = "corvane " + std::to_string(CORVANE_VERSION_MAJOR) + "." +
                             std::to_string(CORVANE_VERSION_MINOR) + " (сборка " +
                             std::to_string(CORVANE_VERSION_BUILD) + ")";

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
