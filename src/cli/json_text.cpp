#include "cli/json_text.h"

#include <cstdio>

namespace corvane::cli {

namespace {

// The length of the well-formed UTF-8 character that starts at text[at], or,
// when none does, minus the length of the longest start of one there (at least
// 1): the piece that one U+FFFD replaces, as Unicode recommends.
int Utf8Character(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (at + static_cast<size_t>(i) >= text.size()) return -i;
    const auto next = static_cast<unsigned char>(text[at + static_cast<size_t>(i)]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return -i;
  }
  return length;
}

}  // namespace

// JSON text is UTF-8. A name from the system (a file's, a device's) need not
// be: its bytes that are not UTF-8 show as U+FFFD, so the object stays JSON.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const int length = Utf8Character(text, at);
      if (length > 0) {
        out.append(text.substr(at, static_cast<size_t>(length)));
      } else {
        out += "\xEF\xBF\xBD";
      }
      at += static_cast<size_t>(length > 0 ? length : -length);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
    ++at;
  }
  return out + "\"";
}

JsonObject& JsonObject::Raw(std::string_view name, const std::string& json) {
  if (body_.size() > 1) body_ += ", ";
  body_ += JsonString(name) + ": " + json;
  return *this;
}

JsonObject& JsonObject::Text(std::string_view name, std::string_view value) {
  return Raw(name, JsonString(value));
}

JsonObject& JsonObject::Number(std::string_view name, uint64_t value) {
  return Raw(name, std::to_string(value));
}

JsonObject& JsonObject::Real(std::string_view name, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return Raw(name, text);
}

}  // namespace corvane::cli
