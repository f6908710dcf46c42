// The system's reason for a failed call, for a line the user reads: in the
// user's language as the system gives it, and in our own Russian where the
// system has no Russian text for the common reasons.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace corvane {

// A C library error number (errno): strerror_l in the user's locale where the
// platform has it; never empty.
std::string ErrnoText(int code);

// The same for an error the standard library reports (std::filesystem): its
// C library number where it has one, else the library's own text.
std::string ErrorCodeText(const std::error_code& error);

// Our own Russian for the common C library error numbers; nullptr for others.
const char* RussianErrnoText(int code);

// Our own Russian for the common Win32 error codes (GetLastError); nullptr
// for others. Kept with the table above so that both are read together.
const char* RussianWin32ErrorText(uint32_t code);

// True when the text holds a Cyrillic letter: the system answered in Russian.
bool HasCyrillic(const std::string& text);

// The system's own text for errno in the user's locale (one twin per
// platform); may be English or empty.
std::string SystemErrnoText(int code);

}  // namespace corvane
