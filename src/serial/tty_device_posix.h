// Linux device numbers of the terminals the serial layer, the port map and the
// command must tell apart, kept in one place.
#pragma once

#include <sys/sysmacros.h>
#include <sys/types.h>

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

}  // namespace corvane
