// Port numbers, the system's names for them, and the device behind a number.
#pragma once

#include <string>

#include "report/port_identity.h"

namespace corvane {

// The highest port number we hand out or accept; the port lists keep a number
// in 16 bits.
inline constexpr int kMaxPortNumber = 65535;

// The number of a COM name: "COM5", "com5", "\\.\COM12" (any case). 0 when the
// text is not a COM name of a number from 1 to kMaxPortNumber.
int ComPortNumber(const std::string& name);

// "COM%d" for ports 1 to 9, "\\.\COM%d" from 10 up.
std::string PortDeviceName(int portNumber);

// The port a front end hands to a run, resolved once: the number for the log
// lines and the device the serial layer opens (the port map's link here, the
// device namespace name on Windows). A number below 1, or one with no port
// behind it, gives an empty device, which fails to open.
PortIdentity ResolvePort(int portNumber);

}  // namespace corvane
