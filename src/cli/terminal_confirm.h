// The question a command asks before it does what cannot be undone (removing
// protection, erasing): on the terminal, unless --yes answered it already.
#pragma once

#include <string>

namespace corvane::cli {

// Asks the question on the terminal and reads the answer: true only for yes
// ("y", "д"). With no terminal to ask, no answer, or a stop request (Ctrl-C)
// while it waits, the answer is no.
bool ConfirmOnTerminal(const std::string& question);

}  // namespace corvane::cli
