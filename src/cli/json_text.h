// JSON for scripts: string literals from UTF-8 text, and a small writer of one
// object with its members in the order they are added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::cli {

// A JSON string literal of UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

class JsonObject {
 public:
  JsonObject& Raw(std::string_view name, const std::string& json);
  JsonObject& Text(std::string_view name, std::string_view value);
  JsonObject& Number(std::string_view name, uint64_t value);
  JsonObject& Real(std::string_view name, double value);
  JsonObject& Null(std::string_view name) { return Raw(name, "null"); }
  std::string str() const { return body_ + "}"; }

 private:
  std::string body_ = "{";
};

}  // namespace corvane::cli
