// The port map: where the system has no COM names of its own, a folder of
// symbolic links COM1, COM2, ... each pointing at a serial device
// (/dev/serial/by-id/..., /dev/ttyUSB0, a pseudo-terminal). The folder is
// $CORVANE_PORTS_DIR when set, else $XDG_CONFIG_HOME/corvane-programmer/ports
// (~/.config/corvane-programmer/ports).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

std::filesystem::path PortMapDir();

// The device behind a COM name ("COM5", "\\.\COM12", "com5"), or nothing when
// the name is not a COM name or no link of that number exists.
std::optional<std::filesystem::path> ResolvePortName(const std::string& name);

// Links the device under the lowest free number and returns that number; a
// device that is already linked keeps its number. 0 on failure.
int RegisterPortDevice(const std::filesystem::path& device);

// Removes the link of a number if it still points at the given device.
bool UnregisterPortDevice(int portNumber, const std::filesystem::path& device);

}  // namespace corvane
