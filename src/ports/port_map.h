// The port map: where the system has no COM names of its own, a folder of
// symbolic links COM1, COM2, ... each pointing at a serial device
// (/dev/serial/by-id/..., /dev/ttyUSB0, a pseudo-terminal). The folder is
// $CORVANE_PORTS_DIR when set, else $XDG_CONFIG_HOME/corvane-programmer/ports
// (~/.config/corvane-programmer/ports).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ports/port_names.h"

namespace corvane {

std::filesystem::path PortMapDir();

// The device behind a COM name ("COM5", "\\.\COM12", "com5"), or nothing when
// the name is not a COM name or no link of that number exists. The link itself
// is returned, even when its device is absent (opening it then fails).
std::optional<std::filesystem::path> ResolvePortName(const std::string& name);

// Links the device under the lowest free number and returns that number; a
// device that is already linked keeps its number. A link whose device is gone
// still holds its number, so a device keeps it when it comes back. The folder
// is created (mode 0700) when missing. 0 on failure, errno set.
int RegisterPortDevice(const std::filesystem::path& device);

// Links the device under a given number. A link of that number that already
// points at the device is kept, a dangling one is replaced; a live link of
// another device makes it fail (errno EBUSY). False on failure, errno set.
bool RegisterPortDeviceAs(int portNumber, const std::filesystem::path& device);

// Removes the link of a number if it still points at the given device.
bool UnregisterPortDevice(int portNumber, const std::filesystem::path& device);

}  // namespace corvane
