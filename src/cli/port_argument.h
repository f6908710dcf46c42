// The --port option of `corvane write`, `verify` and `wifi`: which serial port
// a run uses, given the way a technician would name it.
#pragma once

#include <string>

#include "cli/refusal.h"
#include "report/port_identity.h"

namespace corvane::cli {

// A port number ("5"), a COM name ("COM5", "com5", "\\.\COM12") or the path of
// a serial device ("/dev/ttyUSB0"). A device path is linked in the port map
// once it has opened as a serial port (it keeps the number it already has
// there) and used by its number. Returns
// the port resolved for the run (ResolvePort), or a usage error.
Result<PortIdentity> ParsePortArgument(const std::string& text);

}  // namespace corvane::cli
