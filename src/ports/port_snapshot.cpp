/*
 * Turns one enumeration into a sorted name-to-path map and reports the differences between two
 * such maps through a callback.
 */
#include "ports/port_snapshot.h"

#include <new>
#include <vector>

namespace corvane {

std::optional<PortSnapshot> TakePortSnapshot(PortEnumerator& source) {
  std::vector<PortDevice> devices;
  try {
    // Records appended before a false return still make a snapshot.
    source.Enumerate(true, devices);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  PortSnapshot snapshot;
  for (const PortDevice& device : devices) {
    if (device.portName) {
      // When two devices share a name, the later one's path stays.
      snapshot[*device.portName] = device.devicePath;
    } else if (!device.devicePath.empty()) {
      snapshot[device.devicePath] = device.devicePath;  // no number (yet)
    }
  }
  return snapshot;
}

void ReportPortChanges(const PortSnapshot& before, const PortSnapshot& now,
                       const PortWatcher::Callback& callback) {
  for (const auto& [name, path] : before) {
    const auto it = now.find(name);
    if (it == now.end() || it->second != path) callback(false, name);
  }
  for (const auto& [name, path] : now) {
    const auto it = before.find(name);
    // COM5 moving from /dev/ttyUSB0 to /dev/ttyUSB1 differs in both loops: false first, then true.
    if (it == before.end() || it->second != path) callback(true, name);
  }
}

}  // namespace corvane
