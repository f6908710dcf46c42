#include "cli/json_text.h"

#include <cmath>
#include <cstdio>

#include "report/utf8_text.h"

namespace corvane::cli {

// JSON text is UTF-8. A name from the system (a file's, a device's) need not
// be: its bytes that are not UTF-8 show as U+FFFD, so the object stays JSON.
std::string JsonString(std::string_view raw) {
  const std::string text = ValidUtf8(raw);
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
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
  if (!std::isfinite(value)) return Null(name);  // JSON has no infinity
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return Raw(name, text);
}

}  // namespace corvane::cli
