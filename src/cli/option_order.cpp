#include "cli/option_order.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace corvane::cli {
namespace {

CLI::App* Subcommand(CLI::App& app, const std::string& name) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

// Whether some command of app (or of its commands) has the option with a value.
bool AnyTakesValue(CLI::App& app, const std::string& name) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    const CLI::Option* option = sub->get_option_no_throw(name);
    if (option != nullptr && option->get_items_expected_max() > 0) return true;
    if (AnyTakesValue(*sub, name)) return true;
  }
  return false;
}

// How many arguments the option at args[at] takes up: 2 when its value is the
// next one ("-p 5", "--port 5"), else 1 ("-p5", "--port=5", "-vv", "--json").
size_t Width(CLI::App& root, const std::string& option) {
  std::string name;
  if (option.starts_with("--")) {
    if (option.find('=') != std::string::npos) return 1;
    name = option;
  } else {
    name = option.substr(0, 2);
    if (option.size() > 2) return 1;  // a value or more flags follow in the same word
  }
  return AnyTakesValue(root, name) ? 2 : 1;
}

// Where the command's name stands in args (after the options before it), or
// args.size() when the arguments do not start with options and a command.
size_t CommandAt(CLI::App& root, const std::vector<std::string>& args) {
  size_t at = 0;
  while (at < args.size() && args[at].size() > 1 && args[at][0] == '-' && args[at] != "--") {
    const std::string name = args[at].substr(0, args[at].find('='));
    if (root.get_option_no_throw(name.starts_with("--") ? name : name.substr(0, 2)) != nullptr)
      return args.size();
    at += Width(root, args[at]);
  }
  if (at == 0 || at >= args.size() || Subcommand(root, args[at]) == nullptr) return args.size();
  return at;
}

// The option of command that the word names ("-p5", "--port=5", "-p"), or nullptr.
const CLI::Option* OptionOf(CLI::App& command, const std::string& word) {
  if (word.size() < 2 || word[0] != '-' || word == "--") return nullptr;
  const std::string name =
      word.starts_with("--") ? word.substr(0, word.find('=')) : word.substr(0, 2);
  return command.get_option_no_throw(name);
}

// Where the command's name and its subcommands' names (args[at] on) end;
// command becomes the innermost of them.
size_t NamesEnd(const std::vector<std::string>& args, size_t at, CLI::App*& command) {
  size_t end = at + 1;
  while (end < args.size()) {
    CLI::App* inner = Subcommand(*command, args[end]);
    if (inner == nullptr) break;
    command = inner;
    ++end;
  }
  return end;
}

}  // namespace

std::string GivenOnBothSides(CLI::App& root, const std::vector<std::string>& args) {
  const size_t at = CommandAt(root, args);
  if (at >= args.size()) return {};
  CLI::App* command = Subcommand(root, args[at]);
  const size_t end = NamesEnd(args, at, command);
  for (size_t i = 0; i < at; i += Width(root, args[i])) {
    const CLI::Option* before = OptionOf(*command, args[i]);
    if (before == nullptr || before->get_items_expected_max() == 0) continue;
    for (size_t j = end; j < args.size() && args[j] != "--"; ++j) {
      if (OptionOf(*command, args[j]) == before) return args[i].substr(0, args[i].find('='));
    }
  }
  return {};
}

std::vector<std::string> CommandFirst(CLI::App& root, const std::vector<std::string>& args) {
  const size_t at = CommandAt(root, args);
  if (at >= args.size()) return args;
  CLI::App* command = Subcommand(root, args[at]);
  const size_t end = NamesEnd(args, at, command);
  // After the command's own arguments (before a "--"): an option that takes
  // several values would otherwise take the file as one of them.
  const auto rest = args.begin() + static_cast<long>(end);
  const auto dashes = std::find(rest, args.end(), std::string("--"));
  std::vector<std::string> moved(args.begin() + static_cast<long>(at), rest);
  moved.insert(moved.end(), rest, dashes);
  moved.insert(moved.end(), args.begin(), args.begin() + static_cast<long>(at));
  moved.insert(moved.end(), dashes, args.end());
  return moved;
}

}  // namespace corvane::cli
