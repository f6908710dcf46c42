// Port numbers and the system's names for them.
#pragma once

#include <string>

namespace corvane {

// "COM%d" for ports 1 to 9, "\\.\COM%d" from 10 up.
std::string PortDeviceName(int portNumber);

}  // namespace corvane
