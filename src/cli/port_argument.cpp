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

Result<int> ParseNumber(const std::string& text) {
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  long number = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
  if (error == std::errc() && number >= 1 && number <= kMaxPortNumber) {
    return static_cast<int>(number);
  }
  return Refusal{"Неправильный номер порта " + text};
}

Result<int> ParsePortNumber(const std::string& text) {
  if (text.empty()) return Refusal{"Не указан порт"};
  if (IsSignedDigits(text)) return ParseNumber(text);
  if (LooksLikeComName(text)) {
    const int number = ComPortNumber(text);
    if (number == 0) return Refusal{"Неправильное имя порта " + text};
    return number;
  }
  return PortNumberOfDevicePath(text);
}

}  // namespace

Result<PortIdentity> ParsePortArgument(const std::string& text) {
  const Result<int> number = ParsePortNumber(text);
  if (!number) return number.error();
  return ResolvePort(*number);
}

}  // namespace corvane::cli
