#include "ports/port_names.h"

#include <cctype>
#include <string_view>

namespace corvane {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Decimal digits without a leading zero, within the port range; 0 otherwise.
int ParsePortDigits(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 || digits[0] == '0') return 0;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number <= kMaxPortNumber ? number : 0;
}

}  // namespace

int ComPortNumber(const std::string& name) {
  std::string_view rest = name;
  if (rest.starts_with("\\\\.\\")) rest.remove_prefix(4);
  if (!StartsWithNoCase(rest, "COM")) return 0;
  return ParsePortDigits(rest.substr(3));
}

std::string PortDeviceName(int portNumber) {
  // Windows reaches ports above 9 only through the device namespace.
  const std::string number = std::to_string(portNumber);
  return portNumber >= 10 ? "\\\\.\\COM" + number : "COM" + number;
}

}  // namespace corvane
