// A serial port as a front end resolved the user's choice: the number the log
// lines and the port lists use, and the device the serial layer opens.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

struct PortIdentity {
  int32_t number = 0;  // COMn; below 1 is no port
  std::string device;  // "\\.\COMn" on Windows, a path elsewhere; empty: no such port
};

}  // namespace corvane
