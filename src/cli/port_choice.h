// Which port a run uses when the user named none: the only serial port
// present. With several the user must choose; trying each in turn would send
// bootloader frames to unrelated devices.
#pragma once

#include <string>

#include "cli/refusal.h"
#include "report/port_identity.h"

namespace corvane {
class PortEnumerator;
}

namespace corvane::cli {

// The port named by text (see ParsePortArgument) or, when text is empty, the one
// serial port present; otherwise a usage error. The ports present come from
// ports (the system's enumeration by default).
Result<PortIdentity> ChoosePort(const std::string& text, PortEnumerator& ports);
Result<PortIdentity> ChoosePort(const std::string& text);

}  // namespace corvane::cli
