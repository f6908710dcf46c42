// The simulated V20 console as a pure engine: what it answers, in what pieces,
// what it records, and its faults.
#include "sim/v20_sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::sim {
namespace {

// Drops the pauses and the division into pieces, for tests that care only about the text.
std::string Joined(const std::vector<V20SimPiece>& pieces) {
  std::string all;
  for (const V20SimPiece& piece : pieces)
    all += piece.bytes;
  return all;
}

// The length is compared first, since the unsigned subtraction would wrap for a text shorter than
// its end. An empty end matches any text.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Brings a console to its menu.
void OpenMenu(V20SimEngine& engine) {
  // The order matters: Ctrl-C brings the activation message, Enter the boot text and the question,
  // and Yes the menu.
  engine.Feed("\x03");
  engine.Feed("\r");
  engine.Feed("Yes\r");
}

TEST(V20SimEngine, AnswersTheConversationStepByStep) {
  V20SimEngine engine;
  // One console takes all the steps, so each answer depends on the state the steps before it left.
  // The network name comes in two parts to show that typed text is kept until Enter.
  const struct {
    std::string sent;
    std::string starts, ends;  // of the answer
  } steps[] = {
      {"\x03", "^CPlease press Enter to activate this console.", "console.\r\n"},
      {"\r", "\r\n", "Open system menu? (Yes/No)\r\nSelect action: "},
      {"Yes\r", "\r\n", "\r\nSelect action: "},
      {"5\r", "\r\nInterface set to RsGate", "\r\nSelect action: "},
      // The host collects exactly this much of these two answers (with the
      // blank left of the previous prompt), so they must not grow.
      {"g\r", "\nEnter WiFi SSID: ", "\nEnter WiFi SSID: "},
      {"brook", "", ""},
      {"mill\r", "\r\nWiFi SSID saved", "\r\nSelect action: "},
      {"h\r", "Enter WiFi password: ", "Enter WiFi password: "},
      {"27184052\r", "\r\nWiFi password saved", "\r\nSelect action: "},
      {"z\r", "\r\nUnknown action", "\r\nSelect action: "},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.sent);
    const std::string answer = Joined(engine.Feed(step.sent));
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(answer.rfind(step.starts, 0), 0u) << answer;
    EXPECT_TRUE(EndsWith(answer, step.ends)) << answer;
  }
  // One line feed and 17 characters of prompt. This also leaves the console waiting for a name,
  // which the x in the next call supplies.
  EXPECT_EQ(Joined(engine.Feed("g\r")).size(), 18u);
  // Two lines in one call are answered in order, the second in the state the first one left.
  EXPECT_EQ(Joined(engine.Feed("x\rh\r")),
            "\r\nWiFi SSID saved\r\nSelect action: Enter WiFi password: ");

  const V20SimRecord& record = engine.record();
  // Only menu choices count as keys, the unknown z among them. The Yes and the typed name and
  // password are left out.
  EXPECT_EQ(record.keys, "5ghzgh");
  // The later name replaces the one saved in the steps above, while the password stays, since the
  // last h was given no text.
  EXPECT_EQ(record.ssid, "x");
  EXPECT_EQ(record.key, "27184052");
  EXPECT_EQ(record.received.substr(0, 10), "\x03\rYes\r5\rg\r");
}

TEST(V20SimEngine, BootTextComesInPiecesWithPausesAndNoHiddenPrompt) {
  V20SimEngine engine;
  engine.Feed("\x03");
  const std::vector<V20SimPiece> pieces = engine.Feed("\r");
  // Makes sure the loop below has pieces to check, and that the boot text is really split up.
  ASSERT_GT(pieces.size(), 3u);
  for (const V20SimPiece& piece : pieces) {
    EXPECT_GE(piece.delay.count(), 1);
    EXPECT_LT(piece.delay.count(), 100) << "well inside the host's idle limit";
    EXPECT_LE(piece.bytes.size(), 48u);
  }
  const std::string boot = Joined(pieces);
  EXPECT_LT(boot.size(), 2047u) << "fits the host's receive buffer";
  // The first and the last match are at the same place, so the question does not turn up earlier
  // in the boot text, where a host waiting for it would answer too soon.
  EXPECT_EQ(boot.find("Open system menu? (Yes/No)"), boot.rfind("Open system menu? (Yes/No)"));
  EXPECT_EQ(boot.find('\0'), std::string::npos);
}

TEST(V20SimEngine, CtrlCStartsOverFromAnyState) {
  V20SimEngine engine;
  OpenMenu(engine);
  // Leaves a name half typed, without Enter. Ctrl-C must throw it away, which the last check of
  // this test confirms.
  engine.Feed("g\rhalf");
  EXPECT_EQ(Joined(engine.Feed("\x03")).rfind("^CPlease press Enter", 0), 0u);
  EXPECT_TRUE(EndsWith(Joined(engine.Feed("\r")), "Select action: "));
  EXPECT_TRUE(Joined(engine.Feed("No\r")).find("Select action") == std::string::npos);
  EXPECT_TRUE(engine.Feed("5\r").empty()) << "no menu after No";
  EXPECT_FALSE(engine.record().ssid.has_value());
}

TEST(V20SimEngine, Faults) {
  {
    V20SimFaults faults;
    faults.silent = true;
    V20SimEngine engine(faults);
    EXPECT_TRUE(engine.Feed("\x03").empty());
    EXPECT_TRUE(engine.Feed("\r").empty());
    // A silent console still records what reaches it.
    EXPECT_EQ(engine.record().received, "\x03\r");
  }
  {
    V20SimFaults faults;
    // The first key is answered and the second is not. From then on even Ctrl-C, which otherwise
    // starts the console over, brings nothing.
    faults.silentAfterKey = 2;
    V20SimEngine engine(faults);
    OpenMenu(engine);
    EXPECT_FALSE(engine.Feed("5\r").empty());
    EXPECT_TRUE(engine.Feed("6\r").empty());
    EXPECT_TRUE(engine.Feed("\x03").empty());
    EXPECT_EQ(engine.record().keys, "56");
  }
  {
    V20SimFaults faults;
    faults.unplugAfterKey = 1;
    V20SimEngine engine(faults);
    OpenMenu(engine);
    // The fault strikes at the 8, so its answer is lost and the 3 in the same call is not recorded
    // as a key.
    EXPECT_TRUE(engine.Feed("8\r3\r").empty());
    EXPECT_TRUE(engine.unplugRequested());
    EXPECT_EQ(engine.record().keys, "8");
  }
  {
    V20SimFaults faults;
    faults.zeroByte = true;
    V20SimEngine engine(faults);
    engine.Feed("\x03");
    const std::string boot = Joined(engine.Feed("\r"));
    // find gives npos, the largest value, when nothing matches, so a missing zero byte fails this
    // check as well.
    EXPECT_LT(boot.find('\0'), boot.find("Open system menu"));
  }
  {
    V20SimFaults faults;
    faults.slowMs = 800;
    V20SimEngine engine(faults);
    for (const V20SimPiece& piece : engine.Feed("\x03"))
      EXPECT_EQ(piece.delay.count(), 800);
  }
  {
    V20SimFaults faults;
    faults.echo = true;
    V20SimEngine engine(faults);
    OpenMenu(engine);
    engine.Feed("h\r");
    // No Enter has been sent, so the echo is the whole answer.
    EXPECT_EQ(Joined(engine.Feed("pw")), "pw");
    EXPECT_EQ(Joined(engine.Feed("5")), "5") << "a key is echoed as typed, in the clear";
  }
  {
    V20SimFaults faults;
    faults.usb = true;
    V20SimEngine engine(faults);
    OpenMenu(engine);
    const std::vector<V20SimPiece> pieces = engine.Feed("g\r");
    // The echo g, CR, LF comes ahead of the usual 18-character prompt, 21 characters in all.
    EXPECT_EQ(Joined(pieces), "g\r\n\nEnter WiFi SSID: ") << "every character echoed";
    // At up to 8 bytes a piece, 21 characters would fit in three; more than four shows that the
    // pieces are finer than the limit demands.
    EXPECT_GT(pieces.size(), 4u);
    for (const V20SimPiece& piece : pieces) {
      EXPECT_LE(piece.bytes.size(), 8u);
      EXPECT_LT(piece.delay.count(), 100) << "well inside the host's idle limit";
    }
  }
}

TEST(ParseV20SimFault, AcceptsTheListedFormsOnly) {
  // A number is required by the two after faults, where it starts at 1, is optional for slow, and
  // is refused by the others tried here.
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"silent", true},
      {"silent-after:3", true},
      {"unplug-after:1", true},
      {"zero", true},
      {"slow", true},
      {"slow:1500", true},
      {"echo", true},
      {"usb", true},
      {"repeat-key", true},
      {"repeat-key:2", false},
      {"usb:1", false},
      {"silent:3", false},
      {"silent-after", false},
      {"silent-after:0", false},
      {"slow:x", false},
      {"unplug-after:-1", false},
      {"", false},
      {"loud", false},
  };
  for (const auto& c : cases) {
    V20SimFaults faults;
    EXPECT_EQ(ParseV20SimFault(c.text, faults), c.ok) << c.text;
  }
  V20SimFaults faults;
  // Without a number, slow falls back to 800 ms.
  ASSERT_TRUE(ParseV20SimFault("slow", faults));
  EXPECT_EQ(faults.slowMs, 800);
  ASSERT_TRUE(ParseV20SimFault("silent-after:3", faults));
  EXPECT_EQ(faults.silentAfterKey, 3);
}

}  // namespace
}  // namespace corvane::sim
