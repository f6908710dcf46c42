// Text at the Win32 boundary: the program speaks UTF-8, Win32 speaks UTF-16.
// Only the *_win32.cpp twins include this.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace corvane {

// Empty for empty or malformed input: a name that is not UTF-8 names nothing.
std::wstring Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::wstring_view utf16);

// The system's own text for an error code, in the user's language, without
// the line end the system puts after it; empty when the system has none.
std::string SystemMessageText(DWORD code);

}  // namespace corvane
