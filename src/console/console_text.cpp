#include "console/console_text.h"

#include <algorithm>
#include <cstddef>
#include <vector>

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

// Marks in `hidden` (one flag per byte of `joined`) every whole occurrence of
// the secret, and the longest tail that is a proper start of it.
void MarkSecret(std::string_view joined, std::string_view secret, std::vector<bool>& hidden) {
  for (size_t at = joined.find(secret); at != std::string_view::npos;
       at = joined.find(secret, at + 1)) {
    std::fill_n(hidden.begin() + static_cast<std::ptrdiff_t>(at), secret.size(), true);
  }
  const size_t longest = std::min(joined.size(), secret.size() - 1);
  for (size_t length = longest; length > 0; --length) {
    if (joined.substr(joined.size() - length) == secret.substr(0, length)) {
      std::fill(hidden.end() - static_cast<std::ptrdiff_t>(length), hidden.end(), true);
      return;
    }
  }
}

}  // namespace

std::string MaskSecret(std::string_view before, std::string_view added, std::string_view secret) {
  if (secret.empty()) return std::string(added);
  if (before.size() >= secret.size()) before = before.substr(before.size() - (secret.size() - 1));
  std::string joined(before);
  joined += added;
  std::vector<bool> hidden(joined.size(), false);
  MarkSecret(joined, secret, hidden);

  std::string shown;
  for (size_t i = before.size(); i < joined.size(); ++i) {
    if (!hidden[i]) {
      shown += joined[i];
    } else if (i == before.size() || !hidden[i - 1]) {
      shown += kSecretShown;
    }
  }
  return shown;
}

std::string PromptAnswerText(const std::string& utf8, const std::string& codePage) {
  std::string text = ToConsoleText(utf8, codePage);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = '?';
  }
  return text;
}

}  // namespace corvane
