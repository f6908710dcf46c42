#include "cli/parser_words.h"

#include <array>
#include <memory>
#include <regex>
#include <utility>

namespace corvane::cli {
namespace {

// Characters, not bytes: the help's Cyrillic takes two bytes a letter.
size_t Width(const std::string& text) {
  size_t width = 0;
  for (const char c : text)
    width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// The parser's names of value types, as words of the help.
constexpr std::array<std::pair<const char*, const char*>, 8> kTypeWords = {{
    {"TEXT", "ТЕКСТ"},
    {"UINT", "ЧИСЛО"},
    {"INT", "ЧИСЛО"},
    {"FLOAT", "ЧИСЛО"},
    {"FILE", "ФАЙЛ"},
    {"DIR", "ПАПКА"},
    {"PATH", "ПУТЬ"},
    {"BOOLEAN", "ДА/НЕТ"},
}};

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces the type words standing alone ("INT:1..4000000" -> "ЧИСЛО:1..4000000"),
// and a range check's own words ("INT in [0 - 255]") by the range ("0..255").
std::string TranslateTypeWords(std::string text) {
  static const std::regex kRange(R"([A-Z]+ in \[([^ \]]+) - ([^ \]]+)\])");
  text = std::regex_replace(text, kRange, "$1..$2");
  for (const auto& [english, russian] : kTypeWords) {
    const std::string word = english;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
      const bool alone =
          (at == 0 || !IsNameCharacter(text[at - 1])) &&
          (at + word.size() == text.size() || !IsNameCharacter(text[at + word.size()]));
      if (!alone) {
        at += word.size();
        continue;
      }
      text.replace(at, word.size(), russian);
      at += std::string(russian).size();
    }
  }
  return text;
}

class RussianFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    return TranslateTypeWords(CLI::Formatter::make_option_opts(option));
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
