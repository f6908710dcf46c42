// Port numbers, the system's names for them, and the device behind a number.
#pragma once

#include <string>

#include "report/port_identity.h"

namespace corvane {

// "COM%d" for ports 1 to 9, "\\.\COM%d" from 10 up.
std::string PortDeviceName(int portNumber);

// The port a front end hands to a run, resolved once: the number for the log
// lines and the device the serial layer opens (the port map's link here, the
// device namespace name on Windows). A number below 1, or one with no port
// behind it, gives an empty device, which fails to open.
PortIdentity ResolvePort(int portNumber);

}  // namespace corvane
