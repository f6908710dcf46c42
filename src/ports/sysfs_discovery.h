// Serial port discovery where the system has no COM names of its own: the
// serial devices the kernel lists in sysfs that are really there, plus every
// port-map link whose target exists. Each present device without a link gets
// the lowest free number in the port map, linked by its /dev/serial/by-id path
// where udev made one, so it keeps its number when it is plugged in again.
// Names come from the USB product strings, else from udev's hardware database
// where udevd runs. Where udevd runs, a device shows once udevd has set it up.
#pragma once

#include <filesystem>
#include <memory>

#include "ports/port_list.h"

namespace corvane {

// Where the kernel's and udev's trees are; tests point them at a fake tree.
struct SysfsRoots {
  std::filesystem::path sys = "/sys";
  std::filesystem::path dev = "/dev";
  // udevd's control socket. Where it exists, udevd runs, and a device of the
  // real tree is left out until udevd has set it up (its by-id link, its
  // group and mode), so that no number is tied to the tty name it happens
  // to have for now.
  std::filesystem::path udevControl = "/run/udev/control";
};

// Records come out in the order of their port numbers. The port map folder is
// PortMapDir(), read at each enumeration.
std::unique_ptr<PortEnumerator> MakeSysfsPortEnumerator(const SysfsRoots& roots);

}  // namespace corvane
