#include "console/code_page_fallback.h"

#include <algorithm>

namespace corvane {

size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string AsciiOnly(std::string_view text, bool isUtf8) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    out += c < 0x80 ? static_cast<char>(c) : '?';
    i += (c < 0x80 || !isUtf8) ? 1 : std::min(text.size() - i, Utf8Length(c));
  }
  return out;
}

}  // namespace corvane
