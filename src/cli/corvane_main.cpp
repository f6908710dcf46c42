#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/option_order.h"
#include "cli/parser_words.h"
#include "cli/platform.h"

namespace {

// The project's version, the same number the desktop program's About box shows.
const std::string kVersion = "corvane " + std::to_string(CORVANE_VERSION_MAJOR) + "." +
                             std::to_string(CORVANE_VERSION_MINOR) + " (сборка " +
                             std::to_string(CORVANE_VERSION_BUILD) + ")";

// A description up to its first full stop or parenthesis, for one line.
std::string FirstSentence(const std::string& text) {
  const size_t end = std::min(text.find(". "), text.find(" ("));
  std::string first = text.substr(0, end);
  if (!first.empty() && first.back() == '.') first.pop_back();
  return first;
}

// "corvane sim": the command as the user types it.
std::string FullName(const CLI::App& app) {
  std::string name = app.get_name();
  for (const CLI::App* parent = app.get_parent(); parent != nullptr; parent = parent->get_parent())
    name = parent->get_name() + " " + name;
  return name;
}

// The short usage: how to call, and the subcommands with one line each.
std::string Usage(const CLI::App& app) {
  std::string text = "Использование: " + FullName(app) + " КОМАНДА [ПАРАМЕТРЫ]\n";
  // Only the root's commands take their options before their name as well.
  if (app.get_parent() == nullptr) {
    text += "   или: " + app.get_name() + " [ПАРАМЕТРЫ] КОМАНДА [АРГУМЕНТЫ] (например, " +
            app.get_name() + " -p 5 -b 115200 write app.hex)\n";
  }
  text += "\nКоманды:\n";
  size_t width = 0;
  for (const CLI::App* sub : app.get_subcommands({}))
    width = std::max(width, sub->get_name().size());
  for (const CLI::App* sub : app.get_subcommands({})) {
    text += "  " + sub->get_name() + std::string(width - sub->get_name().size() + 2, ' ') +
            FirstSentence(sub->get_description()) + "\n";
  }
  return text + "\nСправка по команде: " + FullName(app) + " КОМАНДА --help\n";
}

// `corvane help [COMMAND]`: read before the parser, which would take a command
// name after it for that command itself.
int Help(CLI::App& root, int argc, char** argv) {
  if (argc < 3) {
    std::printf("%s", Usage(root).c_str());
    return 0;
  }
  try {
    std::printf("%s", root.get_subcommand(argv[2])->help(root.get_name()).c_str());
    return 0;
  } catch (const CLI::OptionNotFound&) {
    std::fprintf(stderr, "Неизвестная команда: %s\n\n%s", argv[2], Usage(root).c_str());
    return 2;
  }
}

// The group headings of the help, for the whole tree once it is built.
void RussianGroups(CLI::App& app) {
  for (CLI::Option* option : app.get_options([](CLI::Option*) { return true; })) {
    if (option->get_group() == "Options") option->group("ПАРАМЕТРЫ");
  }
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_group() == "Subcommands") sub->group("КОМАНДЫ");
    RussianGroups(*sub);
  }
}

// Each command that works on a port says in its help that its options may
// also stand before its name.
void SayOptionsGoFirstToo(CLI::App& root) {
  root.footer("Параметры команды можно писать и до её имени, как у esptool: " + root.get_name() +
              " -p 5 -b 115200 write app.hex");
  for (CLI::App* sub : root.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_option_no_throw("--port") == nullptr) continue;
    sub->footer("Параметры можно писать и до имени команды: " + root.get_name() + " -p 5 " +
                sub->get_name() + " ...");
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane::cli;
  PrepareConsole();
  CLI::App root{
      "Corvane Programmer: запись и проверка прошивки контроллеров, определение чипов STM32 "
      "и настройка Wi-Fi платы V20 через последовательный порт.",
      "corvane"};
  // A path such as /tmp/x.hex is a file, not an option, on every platform.
  root.allow_windows_style_options(false);
  UseRussianHelp(root);
  root.set_version_flag("--version", kVersion, "Показать версию и выйти");

  std::vector<Command> commands = {
      AddInfoCommand(root),  AddWriteCommand(root), AddVerifyCommand(root), AddReadCommand(root),
      AddEraseCommand(root), AddWifiCommand(root),  AddPortsCommand(root),  AddHistoryCommand(root),
  };
  for (Command& command : AddSimCommands(root))
    commands.push_back(std::move(command));
  root.add_subcommand("help", "Показать список команд или справку по команде");

  RussianGroups(root);
  SayOptionsGoFirstToo(root);
  if (argc >= 2 && std::string(argv[1]) == "help") return Help(root, argc, argv);

  const std::vector<std::string> given(argv + 1, argv + argc);
  if (const std::string twice = GivenOnBothSides(root, given); !twice.empty()) {
    const bool port = twice == "-p" || twice == "--port";
    std::fprintf(stderr,
                 "Параметр %s указан и до команды, и после неё: укажите его в одном месте%s\n",
                 twice.c_str(), port ? " (несколько плат: -p 3 -p 4)" : "");
    return 2;
  }
  std::vector<std::string> args = CommandFirst(root, given);
  const std::string first = args.empty() ? std::string() : args.front();
  try {
    std::reverse(args.begin(), args.end());  // the parser takes them last first
    root.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return root.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return root.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return root.exit(e);
  } catch (const CLI::ParseError& e) {
    // An unknown word where the command should be: the list of commands.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && root.get_subcommands().empty() &&
        !first.starts_with("-")) {
      std::fprintf(stderr, "Неизвестная команда: %s\n\n%s", first.c_str(), Usage(root).c_str());
      return 2;
    }
    std::fprintf(stderr, "%s\n", UsageErrorText(e, root).c_str());
    return 2;
  }
  for (const Command& command : commands) {
    if (command.app != nullptr && command.app->parsed()) return command.run();
  }
  // No command, or `sim` without its board.
  for (const CLI::App* sub : root.get_subcommands({})) {
    if (sub->parsed()) {
      std::fprintf(stderr, "%s", Usage(*sub).c_str());
      return 2;
    }
  }
  std::fprintf(stderr, "%s", Usage(root).c_str());
  return 2;
}
