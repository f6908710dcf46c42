// Linux device numbers of the terminals the serial layer, the port map and the
// command must tell apart, kept in one place.
#pragma once

#include <sys/sysmacros.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace corvane {

// Unix98 pseudo-terminal slaves (/dev/pts/N), which the simulated boards serve.
inline constexpr unsigned kPtySlaveMajorFirst = 136;
inline constexpr unsigned kPtySlaveMajorLast = 143;
// /dev/tty (the caller's controlling terminal, whatever it is), /dev/console and
// /dev/ptmx (each open makes a new pseudo-terminal master).
inline constexpr unsigned kTtyAuxMajor = 5;
inline constexpr unsigned kTtyAuxMinorTty = 0;
inline constexpr unsigned kTtyAuxMinorPtmx = 2;

inline bool IsPtySlaveDevice(dev_t device) {
  return major(device) >= kPtySlaveMajorFirst && major(device) <= kPtySlaveMajorLast;
}

// Device nodes that lead to a terminal other than the one they name: never a
// serial port to program through.
inline bool IsTerminalAlias(dev_t device) {
  return major(device) == kTtyAuxMajor &&
         (minor(device) == kTtyAuxMinorTty || minor(device) == kTtyAuxMinorPtmx);
}

// A device node of a serial line: a pseudo-terminal (the simulated boards), or a
// terminal with hardware behind it in sysfs (a UART, a USB adapter). Consoles,
// virtual terminals, /dev/tty, ptmx and the like have no device behind them and
// lead to whatever terminal the system or the user has: never a board's line.
// Bluetooth serial links are virtual too, but are serial lines.
inline bool IsSerialLineDevice(dev_t device, const std::filesystem::path& sys = "/sys") {
  namespace fs = std::filesystem;
  if (IsPtySlaveDevice(device)) return true;
  if (IsTerminalAlias(device)) return false;
  const fs::path entry = sys / "dev" / "char" /
                         (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
  std::error_code ec;
  if (fs::read_symlink(entry / "subsystem", ec).filename() != "tty" || ec) return false;
  if (fs::exists(entry / "device", ec)) return true;
  const std::string name = fs::read_symlink(entry, ec).filename().string();
  return !ec && name.rfind("rfcomm", 0) == 0;
}

}  // namespace corvane
