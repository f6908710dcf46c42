// Options written before the command, as esptool takes them:
// `corvane -p 5 -b 115200 write app.hex` is `corvane write -p 5 -b 115200 app.hex`.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace corvane::cli {

// The arguments (without the program's name) with the options that stand
// before the command moved behind the command's own arguments (before a "--";
// the command's name is "sim stm32" for a command of a command), where the
// command's parser takes them. Whether an
// option takes a value is asked of the commands of root that know it. The
// root's own options (--help, --version), "--", and anything but a command
// after the options leave the arguments as they are, for the parser to judge.
std::vector<std::string> CommandFirst(CLI::App& root, const std::vector<std::string>& args);

// An option that takes a value given both before the command and after its
// name, as written before it ("-p" in `corvane -p 3 write fw.hex -p 4`), or
// empty. Such a line is refused: it is unclear whether the later value was to
// replace the first or to join it (several ports).
std::string GivenOnBothSides(CLI::App& root, const std::vector<std::string>& args);

}  // namespace corvane::cli
