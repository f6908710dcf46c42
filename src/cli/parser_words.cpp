#include "cli/parser_words.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::cli {
namespace {

// Characters, not bytes: the help's Cyrillic takes two bytes a letter.
size_t Width(const std::string& text) {
  size_t width = 0;
  for (const char c : text)
    width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// What an option's value is, as the help's placeholder: what to put there,
// not the parser's type.
constexpr std::pair<const char*, const char*> kPlaceholders[] = {
    {"port", "PORT"},          {"baud", "BAUD"},
    {"pace", "BAUD"},          {"address", "ADDRESS"},
    {"go-address", "ADDRESS"}, {"boot", "LINES"},
    {"after", "LINES"},        {"range", "FROM-TO"},
    {"protect", "FROM-TO"},    {"write-protect", "FROM-TO"},
    {"key-file", "FILE"},      {"image", "FILE"},
    {"dump", "FILE"},          {"file", "FILE"},
    {"number", "N"},           {"erase-ms", "MS"},
    {"mass-erase-ms", "MS"},   {"late", "MS"},
    {"flash-size", "KIB"},     {"code-page", "CODEPAGE"},
    {"device", "NAME|ID"},     {"pid", "PID"},
    {"version", "VERSION"},    {"commands", "CODES"},
    {"fault", "FAULT"},        {"ssid", "SSID"},
    {"target", "pic24|stm32"},
};

// "rsgate|pppos" from the parser's "TEXT:{rsgate,pppos}"; empty without a list.
std::string Choices(const std::string& typeName) {
  const size_t open = typeName.find('{'), close = typeName.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::string choices = typeName.substr(open + 1, close - open - 1);
  std::replace(choices.begin(), choices.end(), ',', '|');
  return choices;
}

std::string Placeholder(const CLI::Option* option) {
  if (std::string choices = Choices(option->get_type_name()); !choices.empty()) return choices;
  const std::vector<std::string>& names =
      option->get_lnames().empty() ? option->get_snames() : option->get_lnames();
  if (names.empty()) return "VALUE";
  for (const auto& [name, placeholder] : kPlaceholders) {
    if (names.front() == name) return placeholder;
  }
  std::string upper = names.front();
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

class RussianFormatter : public CLI::Formatter {
 public:
  // " PORT", " FAULT ...", " rsgate|pppos ОБЯЗАТЕЛЬНО"; nothing for a flag or
  // an argument, whose name says it all.
  std::string make_option_opts(const CLI::Option* option) const override {
    if (!option->nonpositional() || option->get_items_expected_max() == 0) return {};
    std::string text = " " + Placeholder(option);
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
    if (option->get_required()) text += " " + get_label("REQUIRED");
    return text;
  }

  // As the parser's own layout, with the description column found by
  // counting characters.
  std::string make_option(const CLI::Option* option, bool isPositional) const override {
    const std::string name =
        "  " + make_option_name(option, isPositional) + make_option_opts(option);
    const std::string description = make_option_desc(option);
    const size_t column = get_column_width();
    std::string line = name;
    if (!description.empty()) {
      if (Width(name) >= column) {
        line += "\n" + std::string(column, ' ');
      } else {
        line += std::string(column - Width(name), ' ');
      }
      for (const char c : description) {
        line += c;
        if (c == '\n') line += std::string(column, ' ');
      }
    }
    return line + "\n";
  }
};

// "--baud" from "--baud: Value 0 not in range [1 - 4000000]", or the name
// before another of the parser's phrases.
std::string NameBefore(const std::string& message, const std::string& phrase) {
  const size_t at = message.find(phrase);
  return at == std::string::npos ? std::string() : message.substr(0, at);
}

// An option or argument name ("--baud", "-p", "FILE"), not a phrase of the
// parser's ("A subcommand").
bool IsName(const std::string& text) {
  return !text.empty() && text.find(' ') == std::string::npos;
}

std::string After(const std::string& message, const std::string& phrase) {
  const size_t at = message.find(phrase);
  return at == std::string::npos ? std::string() : message.substr(at + phrase.size());
}

// The values the user gave an option, as given.
std::string GivenValues(const CLI::App& app, const std::string& name) {
  const CLI::Option* option = app.get_option_no_throw(name);
  if (option != nullptr) {
    std::string values;
    for (const std::string& value : option->results())
      values += (values.empty() ? "" : " ") + value;
    return values;
  }
  for (const CLI::App* sub : app.get_subcommands({})) {
    std::string values = GivenValues(*sub, name);
    if (!values.empty()) return values;
  }
  return {};
}

// "Неверное значение параметра --baud: 0", or without the value when the
// parser kept none.
std::string BadValue(const CLI::App& root, const std::string& name, std::string value) {
  if (!IsName(name)) return "Неверное значение параметра";
  if (value.empty()) value = GivenValues(root, name);
  return "Неверное значение параметра " + name + (value.empty() ? "" : ": " + value);
}

// The number of one-letter edits (a letter put in, left out, changed, or two
// neighbours swapped) between a and b.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// How far a known option's name is from what the user typed, in edits; a name
// the typed one begins counts as a step and a half. nullopt: too far to be
// what was meant. A one-letter option is only ever mistaken by its case.
std::optional<double> Nearness(const std::string& typed, const std::string& known) {
  if (!typed.starts_with("--") || !known.starts_with("--")) {
    if (typed.size() != 2 || known.size() != 2) return std::nullopt;
    return std::tolower(static_cast<unsigned char>(typed[1])) ==
                   std::tolower(static_cast<unsigned char>(known[1]))
               ? std::optional<double>(1)
               : std::nullopt;
  }
  const size_t edits = EditDistance(typed, known);
  const size_t allowed = typed.size() - 2 >= 6 ? 2 : 1;
  if (edits <= allowed) return static_cast<double>(edits);
  if (typed.size() > 3 && known.starts_with(typed)) return 1.5;
  return std::nullopt;
}

// The options of app by every name ("-p", "--port").
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    if (option->nonpositional()) {
      for (const std::string& name : option->get_lnames())
        names.push_back("--" + name);
      for (const std::string& name : option->get_snames())
        names.push_back("-" + name);
    }
  }
  return names;
}

// The command the user's words reached: the last subcommand parsed.
const CLI::App& CommandReached(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands())
    return CommandReached(*sub);
  return app;
}

// The nearest option of app to typed, or empty.
std::string Nearest(const CLI::App& app, const std::string& typed) {
  std::string best;
  double bestNearness = 0;
  for (const std::string& known : OptionNames(app)) {
    const std::optional<double> nearness = Nearness(typed, known);
    if (nearness && (best.empty() || *nearness < bestNearness)) {
      best = known;
      bestNearness = *nearness;
    }
  }
  return best;
}

// "corvane sim pic24": the command as the user types it.
std::string FullName(const CLI::App& app) {
  std::string name = app.get_name();
  for (const CLI::App* parent = app.get_parent(); parent != nullptr; parent = parent->get_parent())
    name = parent->get_name() + " " + name;
  return name;
}

// Another command of root that has the option typed, or nullptr.
const CLI::App* CommandWith(const CLI::App& app, const std::string& typed) {
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    const std::vector<std::string> names = OptionNames(*sub);
    if (std::find(names.begin(), names.end(), typed) != names.end()) return sub;
    if (const CLI::App* inner = CommandWith(*sub, typed)) return inner;
  }
  return nullptr;
}

// "Неизвестный параметр --prot; возможно, имелся в виду --port", for the first
// word the parser left over that looks like an option; empty when none does.
std::string UnknownOption(const CLI::App& root) {
  for (const std::string& word : root.remaining(true)) {
    if (word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9')) continue;
    const std::string typed = word.substr(0, word.find('='));
    const std::string text = "Неизвестный параметр " + typed;
    const CLI::App& command = CommandReached(root);
    if (const std::string near = Nearest(command, typed); !near.empty())
      return text + "; возможно, имелся в виду " + near;
    if (const CLI::App* other = CommandWith(root, typed); other != nullptr && other != &command)
      return text + " для " + FullName(command) + ": он есть у команды " + FullName(*other);
    return text + "; список параметров: " + FullName(command) + " --help";
  }
  return {};
}

}  // namespace

void UseRussianHelp(CLI::App& app) {
  auto formatter = std::make_shared<RussianFormatter>();
  formatter->label("Usage", "Использование");
  formatter->label("OPTIONS", "ПАРАМЕТРЫ");
  formatter->label("Positionals", "АРГУМЕНТЫ");
  formatter->label("SUBCOMMAND", "КОМАНДА");
  formatter->label("SUBCOMMANDS", "КОМАНДЫ");
  formatter->label("REQUIRED", "ОБЯЗАТЕЛЬНО");
  formatter->label("Excludes", "Исключает");
  formatter->label("Needs", "Требует");
  formatter->label("Env", "Переменная");
  app.formatter(formatter);
  app.set_help_flag("-h,--help", "Показать эту справку и выйти");
}

std::string UsageErrorText(const CLI::ParseError& e, const CLI::App& root) {
  const std::string message = e.what();
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    const std::string name = NameBefore(message, " is required");
    return "Не указан обязательный параметр" + (IsName(name) ? " " + name : "");
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    if (std::string unknown = UnknownOption(root); !unknown.empty()) return unknown;
    std::string extras = After(message, "not expected: ");
    return "Лишние параметры" + (extras.empty() ? "" : ": " + extras);
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr)
    return BadValue(root, NameBefore(message, ": "), {});
  if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
    // "The value X is not an allowed value for NAME", "Could not convert: NAME = X"
    if (const std::string name = After(message, "is not an allowed value for "); !name.empty())
      return BadValue(root, name, NameBefore(After(message, "The value "), " is not"));
    if (const std::string rest = After(message, "Could not convert: "); !rest.empty())
      return BadValue(root, NameBefore(rest, " = "), After(rest, " = "));
    return BadValue(root, NameBefore(message, ": "), {});
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    // "NAME: 1 required TEXT missing", "Expected exactly 2 arguments to NAME, got 1"
    std::string name = NameBefore(message, ": ");
    if (!name.empty() && message.ends_with(" missing"))
      return "Не указано значение параметра " + name;
    if (const std::string rest = After(message, "arguments to "); !rest.empty())
      name = rest.substr(0, rest.find(','));
    return "Неверное число значений параметра" + (IsName(name) ? " " + name : "");
  }
  if (dynamic_cast<const CLI::RequiresError*>(&e) != nullptr) {
    const std::string name = NameBefore(message, " requires "),
                      needed = After(message, " requires ");
    if (IsName(name) && IsName(needed)) return "Параметр " + name + " требует " + needed;
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr) {
    const std::string one = NameBefore(message, " excludes "), other = After(message, " excludes ");
    if (IsName(one) && IsName(other))
      return "Параметры " + one + " и " + other + " нельзя указывать вместе";
  }
  return "Ошибка в командной строке";
}

}  // namespace corvane::cli
