// A strict little JSON reader for the tests: what a production script would
// get from the command's --json output, or a failure where the text is not
// JSON.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json& operator[](const std::string& name) const {
    static const Json missing;
    const auto it = members.find(name);
    return it == members.end() ? missing : it->second;
  }
  bool has(const std::string& name) const { return members.count(name) != 0; }
};

class JsonReader {
 public:
  // The value that is the whole text (white space around it allowed).
  static std::optional<Json> Parse(const std::string& text) {
    JsonReader reader(text);
    Json value;
    if (!reader.Value(value)) return std::nullopt;
    reader.Space();
    if (reader.at_ != text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonReader(const std::string& text) : s_(text) {}

  void Space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t'))
      ++at_;
  }
  bool Take(const std::string& word) {
    if (s_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }
  bool String(std::string& out) {
    if (!Take("\"")) return false;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;  // must be escaped
      if (static_cast<unsigned char>(c) >= 0x80) {
        if (!Utf8Sequence(out)) return false;
        continue;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      const std::string simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
      if (const size_t k = simple.find(e); k != std::string::npos) {
        out += meaning[k];
      } else if (e == 'u' && at_ + 4 <= s_.size()) {
        const unsigned code = std::stoul(s_.substr(at_, 4), nullptr, 16);
        at_ += 4;
        if (code >= 0x80) return false;  // the command escapes control bytes only
        out += static_cast<char>(code);
      } else {
        return false;
      }
    }
    return false;
  }
  // JSON text is UTF-8: one whole, shortest-form character other than a
  // surrogate, whose first byte was just taken.
  bool Utf8Sequence(std::string& out) {
    const auto lead = static_cast<unsigned char>(s_[at_ - 1]);
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0 || lead > 0xF4 || at_ + static_cast<size_t>(more) > s_.size()) return false;
    uint32_t code = lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
      const auto next = static_cast<unsigned char>(s_[at_ + static_cast<size_t>(i)]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    out.append(s_, at_ - 1, static_cast<size_t>(more) + 1);
    at_ += static_cast<size_t>(more);
    return true;
  }

  bool Value(Json& v) {
    Space();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++at_;
      Space();
      if (Take("}")) return true;
      do {
        Space();
        std::string name;
        if (!String(name)) return false;
        Space();
        if (!Take(":") || !Value(v.members[name])) return false;
        Space();
      } while (Take(","));
      return Take("}");
    }
    if (c == '[') {
      v.kind = Json::Kind::Array;
      ++at_;
      Space();
      if (Take("]")) return true;
      do {
        v.items.emplace_back();
        if (!Value(v.items.back())) return false;
        Space();
      } while (Take(","));
      return Take("]");
    }
    if (c == '"') {
      v.kind = Json::Kind::String;
      return String(v.text);
    }
    if (Take("null")) return true;
    if (Take("true") || Take("false")) {
      v.kind = Json::Kind::Bool;
      v.boolean = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
      return true;
    }
    size_t used = 0;
    try {
      v.number = std::stod(s_.substr(at_), &used);
    } catch (...) {
      return false;
    }
    v.kind = Json::Kind::Number;
    at_ += used;
    return used > 0;
  }

  const std::string& s_;
  size_t at_ = 0;
};

}  // namespace corvane::testing
