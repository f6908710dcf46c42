// What a run stopped by the user leaves on the board, in the words both the
// command and the desktop program end such a run with.
#pragma once

#include <string>

namespace corvane {

// A write or verify run: boardChanged once an erase, unprotect or write
// request has gone out.
std::string ProgramStoppedText(bool verifyOnly, bool boardChanged);

// A Wi-Fi settings run.
std::string ConfigStoppedText();

}  // namespace corvane
