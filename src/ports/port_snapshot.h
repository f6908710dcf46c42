// What both watchers compare between two looks at the system's ports.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "ports/port_list.h"
#include "ports/port_watcher.h"

namespace corvane {

// COM name (the device path of a port without one) -> device path of every
// present port.
using PortSnapshot = std::map<std::string, std::string>;

// Nothing when the source ran out of memory; a rescan is tried again soon.
std::optional<PortSnapshot> TakePortSnapshot(PortEnumerator& source);

// Reports what left, then what came; a COM name that now leads to another
// device is both.
void ReportPortChanges(const PortSnapshot& before, const PortSnapshot& now,
                       const PortWatcher::Callback& callback);

}  // namespace corvane
