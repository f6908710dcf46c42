// The port list: the serial ports the system knows, each shown under its
// friendly name and carrying its port number, as both pages offer them for
// choice. The widget (PortComboBox) wraps PortList; everything that decides
// what is listed and what ends selected lives here, without widgets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The COM port number in a device name such as "COM7" or "\\.\COM12" (any case
// of "COM"); 0 for an empty name; -1 for no name, a name that is not a COM
// port, or a number below 1.
int PortNumberFromName(const char* name);

// One serial device as the system describes it. A property that could not be
// read is absent.
struct PortDevice {
  std::optional<std::string> friendlyName;  // "FT232R USB UART — ttyUSB0 (COM5)"
  std::optional<std::string> service;       // the driver; "Serial" for built-in UARTs
  std::optional<std::string> portName;      // "COM5"
  std::string devicePath;                   // the device node, "/dev/ttyUSB0"
};

// The source of the device records. Enumerate appends every serial device
// (only those present when presentOnly) and returns false when the enumeration
// could not run to its end; the records found until then stay in out.
class PortEnumerator {
 public:
  virtual ~PortEnumerator() = default;
  virtual bool Enumerate(bool presentOnly, std::vector<PortDevice>& out) = 0;
};

// The platform's own enumeration: SetupAPI on Windows; elsewhere sysfs and the
// port map (see sysfs_discovery.h), which it keeps up to date as it goes.
std::unique_ptr<PortEnumerator> MakeSystemPortEnumerator();

// Item value: the port number in bits 0-15, plus this bit when the port's
// driver service is known and is not "Serial". 0 is the none entry.
inline constexpr uint32_t kPortValueNotSerial = 0x10000;
inline constexpr uint32_t kPortValueNumberMask = 0xFFFF;

struct PortListItem {
  std::string text;
  uint32_t value = 0;
};

// The value a device is listed with, or nothing when it is not listed.
std::optional<uint32_t> PortItemValue(const PortDevice& device, bool serialOnly);

class PortList {
 public:
  bool includeNone = true;  // put the none entry first
  bool serialOnly = false;  // leave out ports whose service is not "Serial"
  bool presentOnly = true;  // list only devices that are present
  int wantedPort = 0;       // port number to select after a refill
  std::string noneText = "<Не выбрано>";

  // Rebuilds the list from the source and selects the wanted port; a negative
  // argument keeps the port selected now. Returns false when the enumeration
  // failed: the items found until then stay, and no fallback selection is made.
  bool Refill(int wanted, PortEnumerator& source);

  const std::vector<PortListItem>& items() const { return items_; }
  int currentIndex() const { return current_; }  // -1: nothing selected
  // Selects an item; -1 clears the selection. False (and no change) when out of range.
  bool SetCurrentIndex(int index);
  // The port number of the selected item (its low 16 bits); 0 when none.
  int SelectedPort() const;

 private:
  void AddPort(const PortDevice& device);

  std::vector<PortListItem> items_;
  int current_ = -1;
};

}  // namespace corvane
