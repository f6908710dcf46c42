// The pure text rules of the console: the display copy of sent text, the
// masking of the network key in received text, and code-page conversion.
#include "console/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/code_page.h"

namespace corvane {
namespace {

TEST(SendDisplayText, ShowsControlBytesByName) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"Yes\r", "Yes<cr>"},     {"\x03", "<Ctrl-C>"}, {"a\r\nb", "a<cr><lf>b"}, {"", ""},
      {"\t%s\x01", "\t%s\x01"},  // anything else passes unchanged
  };
  for (const auto& c : cases)
    EXPECT_EQ(SendDisplayText(c.text), c.shown) << c.text;
}

// Each case feeds the pieces one collection at a time and then ends the text;
// `shown` is everything logged, the pieces joined with "|".
TEST(SecretMask, MasksEveryOccurrenceHoweverTheTextIsCut) {
  const struct {
    const char* name;
    std::string key;
    std::vector<std::string> pieces;
    std::string shown;
  } cases[] = {
      {"echo", "27184052", {"27184052\r\nSelect"}, "********\r\nSelect"},
      {"twice", "27184052", {"x 27184052 y 27184052"}, "x ******** y ********"},
      {"adjacent runs join", "ab-", {"ab-ab- ok"}, "******** ok"},
      {"split in two", "27184052", {"ok 2718", "4052\r\n"}, "ok |********\r\n"},
      {"split in three", "27184052", {"key: 27", "1840", "52"}, "key: ||********"},
      {"key at the end of the text", "27184052", {"password: 27184052"}, "password: ********"},
      {"a one-letter key inside words",
       "k",
       {"network ok\r\n", "k\r\n"},
       "networ******** o********\r\n|********\r\n"},
      {"shares a prefix only", "27184052", {"2718405\r\n"}, "2718405\r\n"},
      {"a started key that goes on otherwise", "27184052", {"id 2718", "x"}, "id |2718x"},
      {"key inside a longer word", "secret", {"secrets", " mysecret"}, "********|s my********"},
      {"non-word edges need no boundary", "-pw-", {"a-pw-b"}, "a********b"},
      {"quoted", "27184052", {"Key '27184052'"}, "Key '********'"},
      {"no secret", "", {"anything"}, "anything"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SecretMask mask(c.key);
    std::string shown;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) shown += '|';
      shown += mask.Take(c.pieces[i]);
    }
    shown += mask.Flush();
    EXPECT_EQ(shown, c.shown);
  }
}

// A board may repeat the key in its own words, in its code page: whatever
// stands next to it (letters of the code page, digits, letters, its echo),
// the key never shows, however the text is cut, and the rest stays.
TEST(SecretMask, MasksTheKeyWhateverSurroundsIt) {
  const std::string key = "Kq27x";
  const struct {
    const char* name;
    std::string before, after, shown;
  } cases[] = {
      {"guillemets of CP1251", "\xCA\xEB\xFE\xF7: \xAB", "\xBB \xF1\xEE\xF5\xF0",
       "\xCA\xEB\xFE\xF7: \xAB********\xBB \xF1\xEE\xF5\xF0"},
      {"em dashes of CP1251", "\xCF\xE0\xF0\xEE\xEB\xFC\x97", "\x97\xEE\xEA",
       "\xCF\xE0\xF0\xEE\xEB\xFC\x97********\x97\xEE\xEA"},
      {"UTF-8 letters", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", "\xD0\xBE\xD0\xBA",
       "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87********\xD0\xBE\xD0\xBA"},
      {"glued to letters", "key=", "OK", "key=********OK"},
      {"between digits", "12", "34", "12********34"},
      {"twice in a row", "", key, "********"},
      {"a 0 byte next to it", std::string("\0", 1), std::string("\0", 1),
       std::string("\0", 1) + "********" + std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = c.before + key + c.after;
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      SecretMask mask(key);
      const std::string first = mask.Take(stream.substr(0, cut));
      const std::string second = mask.Take(stream.substr(cut));
      std::string all = first + second + mask.Flush();
      // A cut between two occurrences shows each: still nothing of the key.
      for (size_t at; (at = all.find("****************")) != std::string::npos;)
        all.erase(at, kSecretShown.size());
      EXPECT_EQ(all, c.shown) << cut;
      for (const std::string& piece : {first, second})
        EXPECT_EQ(piece.find("Kq2"), std::string::npos) << cut;
    }
  }
}

// The key typed with letters the code page carries goes out in the code page
// and may come back as typed: both forms are masked, in raw bytes and in the
// line made of them.
TEST(SecretMask, MasksEachFormOfTheKey) {
  const std::string typed = "\xD0\xBA\xD0\xBE\xD1\x82-7";  // "кот-7" in UTF-8
  const std::string sent = ToConsoleText(typed, "CP1251");
  ASSERT_EQ(sent, "\xEA\xEE\xF2-7");
  SecretMask mask(std::vector<std::string>{sent, typed});
  std::string shown = mask.Take("a " + sent + " b " + typed.substr(0, 3));
  shown += mask.Take(typed.substr(3) + " c");
  shown += mask.Flush();
  EXPECT_EQ(shown, "a ******** b ******** c");
  EXPECT_EQ(mask.MaskWhole("x" + typed + typed + "y"), "x********y");
  mask.ExpectEcho();
  shown = mask.Take(sent.substr(0, 2));
  shown += mask.Flush();
  EXPECT_EQ(shown, "********");
}

TEST(SecretMask, KeySplitAnywhereNeverShowsAndNothingElseIsLost) {
  const std::string key = "s3cret-key";
  const std::string stream = "Password: s3cret-key\r\nSelect action: ";
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SecretMask mask(key);
    const std::string first = mask.Take(stream.substr(0, cut));
    const std::string second = mask.Take(stream.substr(cut));
    const std::string all = first + second + mask.Flush();
    EXPECT_EQ(all, "Password: ********\r\nSelect action: ") << cut;
    for (const std::string& line : {first, second})
      EXPECT_EQ(line.find("s3c"), std::string::npos) << cut << ": " << line;
  }
}

// After the key was sent the board may echo it whole, in part, cut off by a
// stall, or not at all. `before` is taken before the send, the pieces after
// it; `shown` joins everything logged with "|".
TEST(SecretMask, MasksTheEchoOfTheKeyHoweverLittleOfItComes) {
  const std::string key = "27184052xy9";
  const struct {
    const char* name;
    std::string before;
    std::vector<std::string> pieces;
    std::string shown;
  } cases[] = {
      {"whole echo", "password: ", {"27184052xy9\r\nsaved"}, "password: |********\r\nsaved"},
      {"first 8 echoed", "password: ", {"27184052\r\nsaved"}, "password: |********\r\nsaved"},
      {"first 8 over two reads", "", {"2718", "4052\r\n"}, "********|********\r\n"},
      {"stalls after 10", "", {"27184052xy"}, "********"},
      {"one character", "", {"2\r\n"}, "********\r\n"},
      {"no echo", "", {"\r\nWiFi password saved"}, "\r\nWiFi password saved"},
      {"a held tail before the send stays readable",
       "code 2",
       {"27184052\r\n"},
       "code |2********\r\n"},
      {"the echo is over once other text came", "", {"\r\nnow 2718\r\n"}, "\r\nnow 2718\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SecretMask mask(key);
    std::string shown = mask.Take(c.before);
    mask.ExpectEcho();
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0 || !shown.empty()) shown += '|';
      shown += mask.Take(c.pieces[i]);
    }
    shown += mask.Flush();
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(CodePage, ConvertsBetweenUtf8AndTheConsolePage) {
  const struct {
    std::string codePage, utf8, console;
  } cases[] = {
      {"CP1251", "brookmill", "brookmill"},
      {"CP1251", "Сеть", "\xD1\xE5\xF2\xFC"},
      {"CP1251", "café", "caf?"},             // é is not in Windows-1251
      {"CP1251", "дом☃1", "\xE4\xEE\xEC?1"},  // nor is the snowman
      {"CP1252", "café", "caf\xE9"},
      {"no-such-page", "Сеть.", "????."},
      // Unknown names keep ASCII only: no look-alikes, not even from a page
      // whose number the name happens to hold.
      {"no-such-page", "café", "caf?"},
      {"no-such-page-1251", "Сеть", "????"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage + " " + c.utf8);
    EXPECT_EQ(ToConsoleText(c.utf8, c.codePage), c.console);
    if (c.console.find('?') == std::string::npos) {
      EXPECT_EQ(FromConsoleText(c.console, c.codePage), c.utf8);
    }
  }
}

TEST(ConsoleText, OnlyWhatTheCodePageCarriesExactlyCanBeSent) {
  const struct {
    std::string typed;
    bool carried, control;
  } cases[] = {
      {"brookmill", true, false}, {"Сеть №5?", true, false}, {"pässwörd", false, false},
      {"дом☃", false, false},     {"bad\xFF", false, false}, {"net\r5\r", true, true},
      {"a\x7F", true, true},      {"", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ConsoleCanCarry(c.typed, "CP1251"), c.carried);
    EXPECT_EQ(HasControlCharacter(c.typed), c.control);
  }
  EXPECT_TRUE(ConsoleCanCarry("pässwörd", "CP1252"));
}

TEST(CodePage, BadBytesBecomeQuestionMarks) {
  EXPECT_EQ(ToConsoleText("a\xFF"
                          "b\xD0",
                          "CP1251"),
            "a?b?");                                      // not UTF-8
  EXPECT_EQ(FromConsoleText("a\x98z", "CP1251"), "a?z");  // 0x98 is unassigned
  EXPECT_EQ(FromConsoleText("\xC0\xE1", "no-such-page"), "??");
  EXPECT_TRUE(IsKnownCodePage("CP1251"));
  EXPECT_FALSE(IsKnownCodePage("no-such-page"));
  EXPECT_FALSE(IsKnownCodePage("no-such-page-1251"));
}

}  // namespace
}  // namespace corvane
