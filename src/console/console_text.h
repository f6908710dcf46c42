// Pure text rules of the console conversation: how a sent text is shown in the
// log, how the network key is kept out of lines of received text, and which
// typed values the console can be sent exactly.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace corvane {

// What the log shows in place of a secret.
inline constexpr std::string_view kSecretShown = "********";

// The display copy of a sent text: CR as "<cr>", LF as "<lf>", 0x03 as "<Ctrl-C>".
std::string SendDisplayText(std::string_view text);

// Keeps the network key out of the log lines of received text, which arrives
// in collections that may cut the key anywhere. Only whole occurrences are
// masked: the key standing on its own, not inside a longer word (with key "k",
// "network" stays readable, and masking it would both garble the line and give
// the key away). A tail that could still become a whole occurrence is held
// back until the next collection shows how it goes on, or until Flush.
// Right after the key was sent, the board's echo of it is masked too, however
// little of it comes: the bytes that follow the send as the key's first
// characters did.
class SecretMask {
 public:
  explicit SecretMask(std::string secret = {}) : secret_(std::move(secret)) {}

  // The received bytes ready for the log, whole occurrences shown as one
  // kSecretShown each (adjacent ones as one); may hold a tail back.
  std::string Take(std::string_view received);
  // The held-back tail, masked if it is the whole key: nothing follows it.
  std::string Flush();
  // The key has just been sent: what is received next, as far as it goes on
  // as the key does, is its echo.
  void ExpectEcho();

 private:
  std::string Shown(std::string_view text, bool ended);

  std::string secret_;
  std::string held_;      // received, not yet shown
  std::string released_;  // held before the key was sent: shown first by the next call
  char previous_ = '\0';  // the last byte shown; 0 before the first
  size_t echoed_ = 0;     // key bytes echoed so far, while echoing_
  bool echoing_ = false;
};

// True when the UTF-8 text comes through the console's code page unchanged,
// so the board receives exactly what was typed.
bool ConsoleCanCarry(const std::string& utf8, const std::string& codePage);

// A control byte in a typed value would end the line early or reach the menu
// as a key of its own (a name with a carriage return in it could walk the menu).
bool HasControlCharacter(std::string_view text);

}  // namespace corvane
