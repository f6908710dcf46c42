// Ports are links in the port map; the link itself is what a run opens, so a
// device plugged in again under the same link is found without asking anew.
#include "ports/port_map.h"
#include "ports/port_names.h"

namespace corvane {

PortIdentity ResolvePort(int portNumber) {
  PortIdentity port;
  port.number = portNumber;
  if (portNumber < 1) return port;
  if (const auto link = ResolvePortName(PortDeviceName(portNumber))) port.device = link->string();
  return port;
}

}  // namespace corvane
