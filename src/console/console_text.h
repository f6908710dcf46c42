// Pure text rules of the console conversation: how a sent text is shown in the
// log, how the network key is kept out of lines of received text, and which
// typed values the console can be sent exactly.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// What the log shows in place of a secret.
inline constexpr std::string_view kSecretShown = "********";

// The display copy of a sent text: CR as "<cr>", LF as "<lf>", 0x03 as "<Ctrl-C>".
std::string SendDisplayText(std::string_view text);

// Keeps the network key out of the log lines of received text, which arrives
// in collections that may cut the key anywhere. Every occurrence is masked,
// whatever stands around it: a board repeats the key in its own words
// ("Ключ сети: «KEY» сохранён", "key=KEYOK"), quoted by letters of its code
// page, glued to digits or to its own echo. A tail that could still become an
// occurrence is held back until the next collection shows how it goes on, or
// until Flush. The key may have more than one form (as sent in the console's
// code page, and as typed in UTF-8): each is masked. Right after the key was
// sent, the board's echo of its first form is masked too, however little of
// it comes: the bytes that follow the send as the key's first characters did.
class SecretMask {
 public:
  explicit SecretMask(std::string secret = {});
  explicit SecretMask(std::vector<std::string> forms);

  // The received bytes ready for the log, occurrences shown as one
  // kSecretShown each (adjacent ones as one); may hold a tail back.
  std::string Take(std::string_view received);
  // The held-back tail, masked if it is an occurrence: nothing follows it.
  std::string Flush();
  // The key has just been sent: what is received next, as far as it goes on
  // as the key does, is its echo.
  void ExpectEcho();
  // Every whole occurrence of any form in a finished text (a line already
  // converted from the code page), masked.
  std::string MaskWhole(std::string_view text) const;

 private:
  std::string Shown(std::string_view text, bool ended);

  std::vector<std::string> forms_;  // nonempty forms of the key; the first is the one sent
  std::string held_;                // received, not yet shown
  std::string released_;            // held before the key was sent: shown first by the next call
  size_t echoed_ = 0;               // key bytes echoed so far, while echoing_
  bool echoing_ = false;
};

// True when the UTF-8 text comes through the console's code page unchanged,
// so the board receives exactly what was typed.
bool ConsoleCanCarry(const std::string& utf8, const std::string& codePage);

// A control byte in a typed value would end the line early or reach the menu
// as a key of its own (a name with a carriage return in it could walk the menu).
bool HasControlCharacter(std::string_view text);

}  // namespace corvane
