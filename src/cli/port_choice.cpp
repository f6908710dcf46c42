#include "cli/port_choice.h"

#include <vector>

#include "cli/port_argument.h"
#include "ports/port_list.h"

namespace corvane::cli {
namespace {

// Device names come from the system; control bytes would reach the terminal.
std::string Printable(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

PortIdentity ChoosePort(const std::string& text, std::string& message) {
  if (!text.empty()) return ParsePortArgument(text, message);
  return ChoosePort(text, message, *MakeSystemPortEnumerator());
}

PortIdentity ChoosePort(const std::string& text, std::string& message, PortEnumerator& present) {
  if (!text.empty()) return ParsePortArgument(text, message);
  std::vector<PortDevice> ports;
  present.Enumerate(true, ports);
  if (ports.size() == 1) {
    const PortDevice& only = ports.front();
    return ParsePortArgument(only.portName.value_or(only.devicePath), message);
  }
  if (ports.empty()) {
    message = "Последовательные порты не найдены; укажите порт: -p ПОРТ";
    return {};
  }
  message = "Найдено несколько последовательных портов:";
  for (const PortDevice& port : ports) {
    message += "\n  " + Printable(port.portName.value_or("-")) + "  " + Printable(port.devicePath);
    if (port.friendlyName) message += "  " + Printable(*port.friendlyName);
  }
  message += "\nУкажите один из них: -p ПОРТ";
  return {};
}

}  // namespace corvane::cli
