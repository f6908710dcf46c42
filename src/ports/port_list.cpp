#include "ports/port_list.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

namespace corvane {
namespace {

bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The decimal number at the start of text as the C library reads one: leading
// blanks and a sign allowed, digits up to the first other character, 0 when
// there are none. Saturates instead of overflowing.
long ParseLeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value > (LONG_MAX - digit) / 10) {
      value = LONG_MAX;
      continue;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// "COM5" out of "USB Serial Port (COM5)": the text between the first "(COM"
// and the ")" after it.
std::optional<std::string> PortNameFromFriendlyName(const std::string& friendlyName) {
  const size_t open = friendlyName.find("(COM");
  if (open == std::string::npos) return std::nullopt;
  const size_t close = friendlyName.find(')', open);
  if (close == std::string::npos) return std::nullopt;
  return friendlyName.substr(open + 1, close - open - 1);
}

}  // namespace

int PortNumberFromName(const char* name) {
  if (name == nullptr) return -1;
  std::string_view rest{name};
  if (rest.empty()) return 0;
  if (rest.starts_with("\\\\.\\")) rest.remove_prefix(4);
  if (rest.size() < 3 || !EqualsIgnoringCase(rest.substr(0, 3), "COM")) return -1;
  const long number = ParseLeadingNumber(rest.substr(3));
  if (number <= 0) return -1;
  return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}

std::optional<uint32_t> PortItemValue(const PortDevice& device, bool serialOnly) {
  std::optional<std::string> portName = device.portName;
  if (!portName && device.friendlyName) portName = PortNameFromFriendlyName(*device.friendlyName);
  // Only the upper-case "COM" of the system's own names counts here.
  if (!portName || !portName->starts_with("COM")) return std::nullopt;
  const long number = ParseLeadingNumber(std::string_view{*portName}.substr(3));
  // A number that does not fit the 16 bits of the value would alias another
  // port, or pass for the not-serial bit.
  if (number <= 0 || number > static_cast<long>(kPortValueNumberMask)) return std::nullopt;
  uint32_t value = static_cast<uint32_t>(number);
  if (device.service && !EqualsIgnoringCase(*device.service, "Serial")) {
    value |= kPortValueNotSerial;
  }
  if (serialOnly && (value & kPortValueNotSerial) != 0) return std::nullopt;
  return value;
}

bool PortList::Refill(int wanted, PortEnumerator& source) {
  wantedPort = wanted < 0 ? SelectedPort() : wanted;
  items_.clear();
  current_ = -1;
  if (includeNone) items_.push_back({noneText, 0});

  // Whatever was found before a failure stays listed.
  std::vector<PortDevice> devices;
  bool ok = false;
  try {
    ok = source.Enumerate(presentOnly, devices);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  try {
    for (const PortDevice& device : devices)
      AddPort(device);
  } catch (const std::bad_alloc&) {
    ok = false;
  }

  // The none entry, or else a lone port, is the fallback.
  if (ok && current_ < 0 && (includeNone || items_.size() == 1)) current_ = 0;
  return ok;
}

void PortList::AddPort(const PortDevice& device) {
  const std::optional<uint32_t> value = PortItemValue(device, serialOnly);
  if (!value) return;
  items_.push_back({device.friendlyName.value_or(std::string{}), *value});
  // With several matches the last one stays selected.
  if (static_cast<int>(*value & kPortValueNumberMask) == wantedPort) {
    current_ = static_cast<int>(items_.size()) - 1;
  }
}

bool PortList::SetCurrentIndex(int index) {
  if (index < -1 || index >= static_cast<int>(items_.size())) return false;
  current_ = index;
  return true;
}

int PortList::SelectedPort() const {
  if (current_ < 0) return 0;
  return static_cast<int>(items_[static_cast<size_t>(current_)].value & kPortValueNumberMask);
}

}  // namespace corvane
