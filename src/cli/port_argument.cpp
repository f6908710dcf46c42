#include "cli/port_argument.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "ports/port_map.h"
#include "ports/port_names.h"
#include "serial/serial_port.h"

namespace corvane::cli {

namespace {

namespace fs = std::filesystem;

// Unix98 pseudo-terminal slaves, which the simulated boards serve.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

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

// A terminal by its device numbers, found without opening it: opening a real
// adapter raises DTR and RTS, which resets many boards.
bool IsTerminalDevice(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const unsigned deviceMajor = major(st.st_rdev);
  if (deviceMajor >= kPtySlaveMajorFirst && deviceMajor <= kPtySlaveMajorLast) return true;
  const fs::path subsystem = "/sys/dev/char/" + std::to_string(deviceMajor) + ":" +
                             std::to_string(minor(st.st_rdev)) + "/subsystem";
  std::error_code ec;
  return fs::read_symlink(subsystem, ec).filename() == "tty" && !ec;
}

int RegisterDevicePath(const std::string& text, std::string& message) {
  struct stat st {};
  if (stat(text.c_str(), &st) != 0) {
    message = "Нет такого порта: " + text + " (" + PortErrorText(errno) + ")";
    return 0;
  }
  if (!IsTerminalDevice(st)) {
    message = "Это не последовательный порт: " + text;
    return 0;
  }
  const int number = RegisterPortDevice(text);
  if (number == 0) {
    message = "Не могу внести порт " + text + " в список портов " + PortMapDir().string() + " (" +
              PortErrorText(errno) + ")";
  }
  return number;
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
  return RegisterDevicePath(text, message);
}

PortIdentity ParsePortArgument(const std::string& text, std::string& message) {
  const int number = ParsePortNumber(text, message);
  return number == 0 ? PortIdentity{} : ResolvePort(number);
}

}  // namespace corvane::cli
