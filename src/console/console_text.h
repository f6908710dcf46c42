// Pure text rules of the console conversation: how a sent text is shown in the
// log, and how the network key is kept out of lines of received text.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// What the log shows in place of a secret.
inline constexpr std::string_view kSecretShown = "********";

// The display copy of a sent text: CR as "<cr>", LF as "<lf>", 0x03 as "<Ctrl-C>".
std::string SendDisplayText(std::string_view text);

// The received bytes `added` ready for the log, with every piece of `secret`
// replaced by kSecretShown. `before` is what was received just before `added`
// (at least the last secret.size() - 1 bytes of it), so that a secret split
// across two collections is caught in the second one too; a tail of `added`
// that could be the start of the secret is masked as well, since its rest may
// only arrive with the next collection. Consecutive masked bytes show as one
// kSecretShown. An empty secret masks nothing.
std::string MaskSecret(std::string_view before, std::string_view added, std::string_view secret);

// A value typed into a console prompt, in the console's code page. A control
// byte would end the line early or reach the menu as a key of its own (a name
// with a carriage return in it could walk the menu), so it goes as "?" like
// any character the console cannot take.
std::string PromptAnswerText(const std::string& utf8, const std::string& codePage);

}  // namespace corvane
