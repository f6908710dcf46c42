// The --port option of `corvane write`, `verify` and `wifi`: which serial port
// a run uses, given the way a technician would name it.
#pragma once

#include <string>

namespace corvane::cli {

// A port number ("5"), a COM name ("COM5", "com5", "\\.\COM12") or the path of
// a serial device ("/dev/ttyUSB0"). A device path is linked in the port map
// (it keeps the number it already has there) and used by its number. Returns
// the number, or 0 with a message for the user: a usage error.
int ParsePortArgument(const std::string& text, std::string& message);

}  // namespace corvane::cli
