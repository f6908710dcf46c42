// The pure text rules of the console: the display copy of sent text, the
// masking of the network key in received text, and code-page conversion.
#include "console/console_text.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(MaskSecret, HidesEveryPieceOfTheKey) {
  const struct {
    const char* name;
    std::string before, added, shown;
    std::string key = "27184052";
  } cases[] = {
      {"whole echo", "", "27184052\r\nSelect", "********\r\nSelect"},
      {"twice", "", "x27184052y27184052", "x********y********"},
      {"overlapping runs join", "", "2718271840522718", "2718********"},
      {"rest of a key begun earlier", "ok 2718", "4052\r\n", "********\r\n"},
      {"middle of a key begun earlier", "ab 2718", "40", "********"},
      {"start of a key at the end", "", "password: 271", "password: ********"},
      {"near miss stays", "", "2718405\r\n", "2718405\r\n"},
      {"unrelated earlier bytes", "27184052", "hello", "hello"},
      {"no secret", "", "anything", "anything", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskSecret(c.before, c.added, c.key), c.shown);
  }
}

TEST(MaskSecret, SplitAcrossTwoCollectionsLeavesNoPieceVisible) {
  const std::string key = "s3cret-key";
  const std::string stream = "Password: s3cret-key\r\nSelect action: ";
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    const std::string first = MaskSecret("", stream.substr(0, cut), key);
    const std::string second = MaskSecret(stream.substr(0, cut), stream.substr(cut), key);
    for (const std::string& line : {first, second, first + second}) {
      EXPECT_EQ(line.find("s3c"), std::string::npos) << cut << ": " << line;
      EXPECT_EQ(line.find("-key"), std::string::npos) << cut << ": " << line;
    }
    EXPECT_NE((first + second).find("Select action: "), std::string::npos) << cut;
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

TEST(PromptAnswerText, ControlBytesCannotEndTheLineOrReachTheMenu) {
  const struct {
    std::string typed, sent;
  } cases[] = {
      {"brookmill", "brookmill"},
      {"net\r5\r", "net?5?"},
      {"a\nb\x03"
       "c\x7F",
       "a?b?c?"},
      {"Сеть ☃", "\xD1\xE5\xF2\xFC ?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PromptAnswerText(c.typed, "CP1251"), c.sent) << c.typed;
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
