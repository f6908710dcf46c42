#include "cli/port_argument.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "cli/platform.h"
#include "ports/port_names.h"

namespace corvane::cli {

namespace {

bool IsSignedDigits(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool LooksLikeComName(std::string_view text) {
  if (text.starts_with("\\\\.\\")) return true;
  return text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') &&
         (text[1] == 'O' || text[1] == 'o') && (text[2] == 'M' || text[2] == 'm');
}

int ParseNumber(const std::string& text, std::string& message) {
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  long number = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
  if (error == std::errc() && number >= 1 && number <= kMaxPortNumber) {
    return static_cast<int>(number);
  }
  message = "Неправильный номер порта " + text;
  return 0;
}

}  // namespace

static int ParsePortNumber(const std::string& text, std::string& message) {
  message.clear();
  if (text.empty()) {
    message = "Не указан порт";
    return 0;
  }
  if (IsSignedDigits(text)) return ParseNumber(text, message);
  if (LooksLikeComName(text)) {
    const int number = ComPortNumber(text);
    if (number == 0) message = "Неправильное имя порта " + text;
    return number;
  }
  return PortNumberOfDevicePath(text, message);
}

PortIdentity ParsePortArgument(const std::string& text, std::string& message) {
  const int number = ParsePortNumber(text, message);
  return number == 0 ? PortIdentity{} : ResolvePort(number);
}

}  // namespace corvane::cli
