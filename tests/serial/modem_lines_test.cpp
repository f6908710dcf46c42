// DTR and RTS sequences: how they are written, and how they reach the port.
// A pseudo-terminal has no modem lines, so what the port was asked is seen
// through its trace, the same seam the command's -v prints.
#include "serial/modem_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/pty_board.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ModemLines, WiringsAndWrittenStepsAreReadOrRefusedWithTheReason) {
  struct Case {
    const char* text;
    bool leaving;
    const char* steps;  // ModemLinesText of the result; nullptr: refused
    const char* error;  // a piece of the refusal
  } const cases[] = {
      // A wiring holds the chip in reset with the boot pin set, then lets go.
      {"rts-boot0", false, "rts=0,dtr=1:100,dtr=0:50", ""},
      {"rts-boot0", true, "rts=1,dtr=1:100,dtr=0", ""},
      {"DTR-BOOT0", false, "dtr=0,rts=1:100,rts=0:50", ""},
      {"dtr-mclr", false, "dtr=1:100,dtr=0:100", ""},
      {"dtr-mclr", true, "dtr=1:100,dtr=0", ""},
      {"RTS=1,dtr=0:250,rts=0:0", false, "rts=1,dtr=0:250,rts=0", ""},
      {"dtr=1:10000", false, "dtr=1:10000", ""},
      {"rts-boot1", false, nullptr, "нет схемы «rts-boot1»"},
      {"", false, nullptr, "нет схемы"},
      {"cts=1", false, nullptr, "есть только dtr и rts"},
      {"dtr=2", false, nullptr, "1 (включена) или 0 (выключена)"},
      {"dtr=", false, nullptr, "1 (включена) или 0 (выключена)"},
      {"dtr=1:", false, nullptr, "от 0 до 10000 мс"},
      {"dtr=1:10001", false, nullptr, "от 0 до 10000 мс"},
      {"dtr=1:-5", false, nullptr, "от 0 до 10000 мс"},
      {"dtr=1:1:1", false, nullptr, "от 0 до 10000 мс"},
      {"dtr=1,,rts=0", false, nullptr, "не вида ЛИНИЯ=0|1[:МС]"},
      {"dtr=1,", false, nullptr, "не вида ЛИНИЯ=0|1[:МС]"},
      {"dtr:5=1", false, nullptr, "не вида ЛИНИЯ=0|1[:МС]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.leaving ? " (leaving)" : ""));
    std::string error;
    const std::optional<ModemLineSequence> sequence = ParseModemLines(c.text, c.leaving, error);
    if (c.steps == nullptr) {
      EXPECT_FALSE(sequence);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      ASSERT_TRUE(sequence) << error;
      EXPECT_EQ(ModemLinesText(*sequence), c.steps);
    }
  }
  std::string error;
  std::string tooMany = "dtr=1";
  for (size_t i = 1; i <= kMaxModemLineSteps; ++i)
    tooMany += ",dtr=1";
  EXPECT_FALSE(ParseModemLines(tooMany, false, error));
  EXPECT_NE(error.find("больше 32 шагов"), std::string::npos) << error;
}

// Each line the port was asked to set, and when.
class LineRecorder : public PortTrace {
 public:
  struct Change {
    ModemLine line;
    bool on;
    Clock::time_point at;
  };
  void Traffic(bool, const uint8_t*, size_t) override {}
  void LineSet(ModemLine line, bool on) override { changes.push_back({line, on, Clock::now()}); }
  std::vector<Change> changes;
};

TEST(ModemLines, EachStepReachesThePortInOrderAndItsPauseIsWaited) {
  sim::PtyBoard board;
  ASSERT_TRUE(board.Create());
  SerialPort port;
  LineRecorder recorder;
  port.SetTrace(&recorder);
  // A closed port refuses, and nothing is recorded as set.
  EXPECT_FALSE(port.SetModemLine(ModemLine::Dtr, true));
  EXPECT_TRUE(recorder.changes.empty());

  ASSERT_TRUE(port.Open(board.slavePath().string()));
  std::string error;
  const std::optional<ModemLineSequence> enter = ParseModemLines("rts-boot0", false, error);
  ASSERT_TRUE(enter);
  ASSERT_TRUE(PlayModemLines(port, *enter));

  ASSERT_EQ(recorder.changes.size(), enter->steps.size());
  for (size_t i = 0; i < enter->steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder.changes[i].line, enter->steps[i].line);
    EXPECT_EQ(recorder.changes[i].on, enter->steps[i].on);
  }
  // DTR is held on (the chip in reset) for at least its 100 ms.
  EXPECT_GE(recorder.changes[2].at - recorder.changes[1].at, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace corvane
