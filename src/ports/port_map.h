// The port map: where the system has no COM names of its own, a folder of
// symbolic links COM1, COM2, ... each pointing at a serial device
// (/dev/serial/by-id/..., /dev/ttyUSB0, a pseudo-terminal). The folder is
// $CORVANE_PORTS_DIR when set, else $XDG_CONFIG_HOME/corvane-programmer/ports
// (~/.config/corvane-programmer/ports; the home folder from the password
// database when HOME is unset). A link made through /proc/<pid>/fd/<n> (a
// simulated board's pseudo-terminal) is usable only while its maker lives.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ports/port_names.h"

namespace corvane {

// Empty when the user has no home folder to keep it in.
std::filesystem::path PortMapDir();

// The device behind a COM name ("COM5", "\\.\COM12", "com5"), or nothing when
// the name is not a COM name or no link of that number exists. The link itself
// is returned, even when its device is absent (opening it then fails).
std::optional<std::filesystem::path> ResolvePortName(const std::string& name);

// A device the user named by its path ("/dev/ttyUSB0"): the number of its
// link, made when missing once the device has opened as a serial port. 0 with
// a message for the user when it is no serial port or cannot be opened.
int PortNumberOfDevice(const std::string& path, std::string& message);

// The number of the link that already points at the device; 0 when none does.
int LinkedPortNumber(const std::filesystem::path& device);

// Links the device under the lowest free number and returns that number; a
// device that is already linked keeps its number. A link whose device is gone
// still holds its number, so a device keeps it when it comes back; a dead link
// of an ended maker is taken over. The folder
// is created (mode 0700) when missing. 0 on failure, errno set.
int RegisterPortDevice(const std::filesystem::path& device);

// Links the device under a given number. A link of that number that already
// points at the device is kept, a dangling one is replaced; a live link of
// another device makes it fail (errno EBUSY). False on failure, errno set.
bool RegisterPortDeviceAs(int portNumber, const std::filesystem::path& device);

// Removes the link of a number if it still points at the given device, with
// its description.
bool UnregisterPortDevice(int portNumber, const std::filesystem::path& device);

// What a person should call the device behind the link of a number (a
// simulated board: "Симулятор PIC24F"), kept beside the link. It holds only as
// long as the link leads where it did when described.
bool DescribePortLink(int portNumber, const std::string& description);
std::optional<std::string> PortLinkDescription(const std::filesystem::path& link);

// A link whose maker has ended (see above): nothing will come back behind it.
bool IsDeadPortLink(const std::filesystem::path& link);

}  // namespace corvane
