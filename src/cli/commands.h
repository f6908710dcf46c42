// The subcommands of `corvane`. Each file registers one command on the parsed
// command tree and returns the function that runs it; the function returns the
// exit status: 0 success, 1 the run failed, 2 usage error.
#pragma once

#include <functional>
#include <vector>

namespace CLI {
class App;
}

namespace corvane::cli {

struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

Command AddInfoCommand(CLI::App& root);
Command AddWriteCommand(CLI::App& root);   // corvane write
Command AddVerifyCommand(CLI::App& root);  // corvane verify
Command AddReadCommand(CLI::App& root);    // corvane read
Command AddEraseCommand(CLI::App& root);   // corvane erase
Command AddWifiCommand(CLI::App& root);
Command AddPortsCommand(CLI::App& root);
Command AddHistoryCommand(CLI::App& root);  // corvane history
// corvane sim pic24|stm32|v20 where boards can be simulated (POSIX); none elsewhere.
std::vector<Command> AddSimCommands(CLI::App& root);
Command AddSimPic24Command(CLI::App& sim);
Command AddSimStm32Command(CLI::App& sim);
Command AddSimV20Command(CLI::App& sim);

}  // namespace corvane::cli
