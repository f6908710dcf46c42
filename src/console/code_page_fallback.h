// What the two code-page twins share (code_page_fallback.cpp): UTF-8 sequence
// lengths, and the text that passes when the system knows no such code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t Utf8Length(unsigned char lead);

// Without a known code page only ASCII passes; each other character (isUtf8),
// or each other byte of console text, becomes "?".
std::string AsciiOnly(std::string_view text, bool isUtf8);

}  // namespace corvane
