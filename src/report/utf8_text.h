// UTF-8 as text shown to people and scripts must be: names from the system
// (a file's, a device's) and lines read back from a file need not be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The length of the well-formed UTF-8 character that starts at text[at], or,
// when none does, minus the length of the longest start of one there (at least
// 1): the piece that one U+FFFD replaces, as Unicode recommends. For a byte
// below 0x80: 1.
int Utf8CharacterAt(std::string_view text, size_t at);

// The text with every piece that is not UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// The UTF-8 bytes of one code point; a surrogate or a value beyond U+10FFFF
// gives U+FFFD.
std::string Utf8Of(uint32_t code);

}  // namespace corvane
