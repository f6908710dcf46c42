#include "console/console_text.h"

#include <algorithm>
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

SecretMask::SecretMask(std::string secret)
    : SecretMask(std::vector<std::string>{std::move(secret)}) {}

SecretMask::SecretMask(std::vector<std::string> forms) {
  for (std::string& form : forms) {
    if (form.empty() || std::find(forms_.begin(), forms_.end(), form) != forms_.end()) continue;
    forms_.push_back(std::move(form));
  }
}

std::string SecretMask::Take(std::string_view received) {
  return Shown(received, false);
}

std::string SecretMask::Flush() {
  return Shown({}, true);
}

// A tail held back before the send ends there: the echo follows it.
void SecretMask::ExpectEcho() {
  if (forms_.empty()) return;
  released_ += Shown({}, true);
  echoing_ = true;
  echoed_ = 0;
}

std::string SecretMask::MaskWhole(std::string_view text) const {
  std::string shown;
  bool masking = false;
  for (size_t at = 0; at < text.size();) {
    const auto form = std::find_if(forms_.begin(), forms_.end(), [&](const std::string& f) {
      return text.substr(at).starts_with(f);
    });
    if (form != forms_.end()) {
      if (!masking) shown += kSecretShown;
      masking = true;
      at += form->size();
      continue;
    }
    masking = false;
    shown += text[at++];
  }
  return shown;
}

// Works on the held tail and the new bytes joined. Until `ended`, a tail that
// is the start of a form may still become it, and waits.
std::string SecretMask::Shown(std::string_view text, bool ended) {
  if (forms_.empty()) return std::string(text);
  std::string joined = held_ + std::string(text);
  held_.clear();
  std::string shown = std::move(released_);
  released_.clear();
  const std::string& sent = forms_.front();

  bool masking = false;
  size_t at = 0;
  while (at < joined.size()) {
    if (echoing_ && joined[at] == sent[echoed_]) {
      if (!masking) shown += kSecretShown;
      masking = true;
      ++at;
      echoing_ = ++echoed_ < sent.size();
      continue;
    }
    echoing_ = false;
    const std::string_view rest = std::string_view(joined).substr(at);
    const auto whole = std::find_if(forms_.begin(), forms_.end(), [&](const std::string& form) {
      return rest.starts_with(form);
    });
    if (whole != forms_.end()) {
      if (!masking) shown += kSecretShown;
      masking = true;
      at += whole->size();
      continue;
    }
    const bool mayBecome = !ended && std::any_of(forms_.begin(), forms_.end(), [&](const auto& f) {
      return rest.size() < f.size() && std::string_view(f).starts_with(rest);
    });
    if (mayBecome) {
      held_ = std::string(rest);  // could still become the key; the next bytes tell
      break;
    }
    masking = false;
    shown += joined[at];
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
