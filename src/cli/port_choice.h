// Which port a run uses when the user named none: the only serial port
// present. With several the user must choose; trying each in turn would send
// bootloader frames to unrelated devices.
#pragma once

#include <string>

#include "report/port_identity.h"

namespace corvane {
class PortEnumerator;
}

namespace corvane::cli {

// The port named by text (see ParsePortArgument) or, when text is empty, the one
// serial port present. Number 0 with a message for the user: a usage error.
// The ports present come from ports (the system's enumeration by default).
PortIdentity ChoosePort(const std::string& text, std::string& message, PortEnumerator& ports);
PortIdentity ChoosePort(const std::string& text, std::string& message);

}  // namespace corvane::cli
