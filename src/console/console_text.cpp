#include "console/console_text.h"

#include <cstddef>

#include "console/code_page.h"

namespace corvane {

std::string SendDisplayText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\r':
        shown += "<cr>";
        break;
      case '\n':
        shown += "<lf>";
        break;
      case '\x03':
        shown += "<Ctrl-C>";
        break;
      default:
        shown += c;
    }
  }
  return shown;
}

namespace {

// Letters, digits and the code page's own letters (every byte from 0x80 up in
// the code pages the console uses) make words; a key inside a word is no
// occurrence of it.
bool IsWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z') || byte == '_';
}

}  // namespace

std::string SecretMask::Take(std::string_view received) {
  return Shown(received, false);
}

std::string SecretMask::Flush() {
  return Shown({}, true);
}

// A tail held back before the send ends there: the echo follows it.
void SecretMask::ExpectEcho() {
  if (secret_.empty()) return;
  released_ += Shown({}, true);
  echoing_ = true;
  echoed_ = 0;
}

// Works on the held tail and the new bytes joined. An occurrence is whole when
// no word byte continues the key's word-byte edges; at the end of what has
// come, the right edge is known only once `ended`.
std::string SecretMask::Shown(std::string_view text, bool ended) {
  if (secret_.empty()) return std::string(text);
  std::string joined = held_ + std::string(text);
  held_.clear();
  std::string shown = std::move(released_);
  released_.clear();
  const size_t length = secret_.size();
  const bool wordStart = IsWordByte(secret_.front());
  const bool wordEnd = IsWordByte(secret_.back());
  const auto before = [&](size_t at) { return at == 0 ? previous_ : joined[at - 1]; };
  const auto leftEdge = [&](size_t at) { return !wordStart || !IsWordByte(before(at)); };

  bool masking = false;
  size_t at = 0;
  while (at < joined.size()) {
    if (echoing_ && joined[at] == secret_[echoed_]) {
      if (!masking) shown += kSecretShown;
      masking = true;
      previous_ = joined[at];
      ++at;
      echoing_ = ++echoed_ < length;
      continue;
    }
    echoing_ = false;
    const std::string_view rest = std::string_view(joined).substr(at);
    if (!ended && rest.size() <= length && secret_.compare(0, rest.size(), rest) == 0 &&
        leftEdge(at)) {
      held_ = std::string(rest);  // could still become the key; the next bytes tell
      break;
    }
    const bool whole = rest.size() >= length && rest.compare(0, length, secret_) == 0 &&
                       leftEdge(at) &&
                       (!wordEnd || rest.size() == length || !IsWordByte(rest[length]));
    if (whole) {
      if (!masking) shown += kSecretShown;
      masking = true;
      at += length;
      previous_ = secret_.back();
      continue;
    }
    masking = false;
    shown += joined[at];
    previous_ = joined[at];
    ++at;
  }
  return shown;
}

bool ConsoleCanCarry(const std::string& utf8, const std::string& codePage) {
  return FromConsoleText(ToConsoleText(utf8, codePage), codePage) == utf8;
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') return true;
  }
  return false;
}

}  // namespace corvane
