// The console speaks 8-bit text in the code page of the PCs the tool serves
// (Windows-1251 unless configured otherwise); the rest of the program speaks
// UTF-8. code_page_posix.cpp (iconv) and code_page_win32.cpp implement this;
// code_page_fallback.cpp holds what they share.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

inline constexpr const char* kDefaultConsoleCodePage = "CP1251";

// True when the code page is known to the system's converter.
bool IsKnownCodePage(const std::string& codePage);

// UTF-8 text in the console's code page; a character the code page lacks, or a
// byte that is not UTF-8, becomes "?". An unknown code page keeps ASCII only.
std::string ToConsoleText(std::string_view utf8, const std::string& codePage);

// Console bytes as UTF-8; a byte the code page does not define becomes "?".
std::string FromConsoleText(std::string_view text, const std::string& codePage);

}  // namespace corvane
