#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

// The project's version, the same number the desktop program's About box shows.
const std::string kVersion = "corvane " + std::to_string(CORVANE_VERSION_MAJOR) + "." +
                             std::to_string(CORVANE_VERSION_MINOR) + " (сборка " +
                             std::to_string(CORVANE_VERSION_BUILD) + ")";

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane::cli;
  CLI::App root{
      "Corvane Programmer: write and verify controller firmware, identify STM32 chips "
      "and set the Wi-Fi network of a V20 board over a serial port."};
  root.set_version_flag("--version", kVersion);
  root.require_subcommand(1);

  CLI::App* sim = root.add_subcommand("sim", "Serve a simulated board on a pseudo-terminal");
  sim->require_subcommand(1);

  std::vector<Command> commands = {
      AddInfoCommand(root),     AddWriteCommand(root),  AddVerifyCommand(root),
      AddWifiCommand(root),     AddPortsCommand(root),  AddSimPic24Command(*sim),
      AddSimStm32Command(*sim), AddSimV20Command(*sim),
  };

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
