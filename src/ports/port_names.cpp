#include "ports/port_names.h"

namespace corvane {

std::string PortDeviceName(int portNumber) {
  // Windows reaches ports above 9 only through the device namespace.
  const std::string number = std::to_string(portNumber);
  return portNumber >= 10 ? "\\\\.\\COM" + number : "COM" + number;
}

}  // namespace corvane
