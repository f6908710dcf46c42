// Port numbers and the system's names for them.
#pragma once

#include <string>

namespace corvane {

// The highest port number we hand out or accept; the port lists keep a number
// in 16 bits.
inline constexpr int kMaxPortNumber = 65535;

// The number of a COM name: "COM5", "com5", "\\.\COM12" (any case). 0 when the
// text is not a COM name of a number from 1 to kMaxPortNumber.
int ComPortNumber(const std::string& name);

// "COM%d" for ports 1 to 9, "\\.\COM%d" from 10 up.
std::string PortDeviceName(int portNumber);

}  // namespace corvane
