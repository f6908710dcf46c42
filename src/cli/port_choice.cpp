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

Result<PortIdentity> ChoosePort(const std::string& text) {
  if (!text.empty()) return ParsePortArgument(text);
  return ChoosePort(text, *MakeSystemPortEnumerator());
}

Result<PortIdentity> ChoosePort(const std::string& text, PortEnumerator& present) {
  if (!text.empty()) return ParsePortArgument(text);
  std::vector<PortDevice> ports;
  present.Enumerate(true, ports);
  if (ports.size() == 1) {
    const PortDevice& only = ports.front();
    return ParsePortArgument(only.portName.value_or(only.devicePath));
  }
  if (ports.empty()) return Refusal{"Последовательные порты не найдены; укажите порт: -p ПОРТ"};
  std::string message = "Найдено несколько последовательных портов:";
  for (const PortDevice& port : ports) {
    message += "\n  " + Printable(port.portName.value_or("-")) + "  " + Printable(port.devicePath);
    if (port.friendlyName) message += "  " + Printable(*port.friendlyName);
  }
  return Refusal{message + "\nУкажите один из них: -p ПОРТ"};
}

}  // namespace corvane::cli
