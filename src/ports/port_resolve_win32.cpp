// Windows names every port itself; the device namespace reaches them all.
#include "ports/port_names.h"

namespace corvane {

PortIdentity ResolvePort(int portNumber) {
  PortIdentity port;
  port.number = portNumber;
  if (portNumber >= 1) port.device = "\\\\.\\COM" + std::to_string(portNumber);
  return port;
}

}  // namespace corvane
