// Whole Wi-Fi settings runs against the simulated V20 console over a real
// pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/code_page.h"
#include "console/config_script.h"
#include "ports/port_names.h"
#include "sim/v20_sim.h"
#include "support/recorder.h"
#include "support/temp_port_map.h"
#include "v20_sim_fixture.h"

namespace corvane {
namespace {

using Lines = std::vector<std::string>;

sim::V20SimFaults Faults(const std::string& text = {}) {
  sim::V20SimFaults faults;
  if (!text.empty()) {
    EXPECT_TRUE(sim::ParseV20SimFault(text, faults)) << text;
  }
  return faults;
}

// A simulated console served in this process, so that its record can be read.
using Board = testing::V20SimOnPty;

class ConfigScriptTest : public ::testing::Test {
 protected:
  ConfigScriptTest() {
    job_.ssid = "brookmill";
    job_.key = "27184052";
  }

  // One run on a port with the given menu keys, recorded afresh; the run's
  // verdict. Every run ends with one end call, last, and a closed port.
  Verdict Run(int portNumber, bool rsGate) {
    recorder_ = std::make_unique<testing::Recorder>();
    job_.logWindow = recorder_.get();
    job_.pageWindow = recorder_.get();
    job_.portNumber = portNumber;
    job_.portDevice = ResolvePort(job_.portNumber).device;
    job_.menuKeys = MenuKeysFor(rsGate);
    const Verdict verdict = RunConfigJob(job_);
    EXPECT_EQ(recorder_->endCount(), 1);
    EXPECT_TRUE(recorder_->endsWithEnd());
    return verdict;
  }

  Lines lines() const { return recorder_->lines(); }
  bool Logged(const std::string& line) const {
    const Lines all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  testing::TempPortMap map_;
  std::unique_ptr<testing::Recorder> recorder_;
  ConfigJob job_;
};

// Also against a board that echoes every character and answers in small pieces
// with pauses, as it reaches the host through a USB adapter, one that prints
// its boot log before the first prompt, and one with a 0 byte in its boot text.
TEST_F(ConfigScriptTest, BothInterfacesSendTheirKeysInOrder) {
  const std::string rsGateSent = "\x03\rYes\r5\r6\re\rg\rbrookmill\rh\r27184052\r";
  const Lines rsGateLines{"0|Команда 5", "0|Команда 6", "0|Команда e",
                          "0|Команда g", "0|Команда h", "1|Успешно"};
  const std::string pppSent = "\x03\rYes\r8\r3\rf\r";
  const Lines pppLines{"0|Команда 8", "0|Команда 3", "0|Команда f", "1|Успешно"};
  const struct {
    bool rsGate;
    std::string fault;
    std::string received;
    Lines lines;
  } cases[] = {
      {true, "", rsGateSent, rsGateLines},
      {false, "", pppSent, pppLines},
      {true, "usb", rsGateSent, rsGateLines},
      {false, "usb", pppSent, pppLines},
      // What comes before a prompt does not end the wait for it.
      {true, "boot-log", rsGateSent, rsGateLines},
      {true, "zero", rsGateSent, rsGateLines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rsGate ? "RsGate " : "PPPoS ") + c.fault);
    Board board(Faults(c.fault));
    EXPECT_EQ(Run(board.portNumber(), c.rsGate), Verdict::Succeeded);
    const sim::V20SimRecord& record = board.Stop();
    EXPECT_EQ(record.received, c.received);
    EXPECT_EQ(lines(), c.lines);
    if (!c.rsGate) {
      EXPECT_FALSE(record.ssid.has_value());
      EXPECT_FALSE(record.key.has_value());
    }
  }
}

TEST_F(ConfigScriptTest, VerboseRunSendsTheNameInTheCodePageAndNeverShowsTheKey) {
  Board board(Faults("usb"));
  job_.verbose = true;
  job_.ssid = "дом";
  EXPECT_EQ(Run(board.portNumber(), true), Verdict::Succeeded);
  const sim::V20SimRecord& record = board.Stop();
  EXPECT_EQ(record.ssid, "\xE4\xEE\xEC");
  EXPECT_EQ(record.key, "27184052");

  EXPECT_TRUE(Logged("0|Send дом"));
  EXPECT_TRUE(Logged("0|Send ********"));
  EXPECT_TRUE(Logged("1|Успешно"));
  bool echoMasked = false;
  for (const std::string& line : lines()) {
    EXPECT_EQ(line.find("27184052"), std::string::npos) << line;
    echoMasked |= line.rfind("4|", 0) == 0 && line.find("********") != std::string::npos;
  }
  EXPECT_TRUE(echoMasked) << "the board's echo of the key was logged, masked";
}

// A board that echoes the key, says it again at once and then repeats it in
// its own words in Windows-1251, quoted, between dashes, glued to a word.
TEST_F(ConfigScriptTest, VerboseRunMasksTheKeyTheBoardRepeatsInItsOwnWords) {
  for (const std::string key : {"27184052", "кот-Q7"}) {
    SCOPED_TRACE(key);
    Board board(Faults("repeat-key"));
    job_.verbose = true;
    job_.key = key;
    EXPECT_EQ(Run(board.portNumber(), true), Verdict::Succeeded);
    EXPECT_EQ(board.Stop().key, ToConsoleText(key, "CP1251"));
    std::string said;
    for (const std::string& line : lines()) {
      said += line + "\n";
      EXPECT_EQ(line.find(key), std::string::npos) << line;
      EXPECT_EQ(line.find(ToConsoleText(key, "CP1251")), std::string::npos) << line;
    }
    for (const char* words :
         {"Ключ сети: «********» сохранён", "Пароль—********—ок", "key=********OK"})
      EXPECT_NE(said.find(words), std::string::npos) << words << "\n" << said;
  }
}

TEST_F(ConfigScriptTest, TextTheConsoleCannotCarryIsRefusedBeforeAnythingIsSent) {
  const struct {
    std::string ssid, key;
    bool rsGate;
    std::string line;  // empty: the run goes through
  } cases[] = {
      {"дом☃", "27184052", true,
       "3|Имя WiFi содержит символ «☃», которого нет в кодовой странице консоли CP1251: замените "
       "его"},
      {"brookmill", "pässwörd☃", true,
       "3|Ключ содержит символ, которого нет в кодовой странице консоли CP1251: замените его"},
      {"a\r5", "27184052", true, "3|Имя WiFi содержит управляющие символы"},
      {"brookmill", "key\x03", true, "3|Ключ содержит управляющие символы"},
      {"дом☃", "pässwörd☃", false, ""},  // PPPoS sends neither
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Board board(Faults());
    job_.ssid = c.ssid;
    job_.key = c.key;
    job_.menuKeys = MenuKeysFor(c.rsGate);
    EXPECT_EQ(CheckConsoleText(job_), c.line.empty() ? "" : c.line.substr(2));
    EXPECT_EQ(Run(board.portNumber(), c.rsGate),
              c.line.empty() ? Verdict::Succeeded : Verdict::Failed);
    if (!c.line.empty()) {
      EXPECT_EQ(lines(), Lines{c.line});
      EXPECT_EQ(board.Stop().received, "");
    }
  }
}

TEST_F(ConfigScriptTest, StopCheckEndsTheRunAtTheNextSafePoint) {
  Board board(Faults());
  job_.stopCheck = [this] { return Logged("0|Команда e"); };
  EXPECT_EQ(Run(board.portNumber(), true), Verdict::Stopped);
  EXPECT_EQ(board.Stop().keys, "56");
  EXPECT_EQ(lines(),
            (Lines{"0|Команда 5", "0|Команда 6", "0|Команда e", "2|Прервано пользователем"}));
}

// Each run owns its port and received text: two runs side by side in one
// process, on two boards, each get exactly their own conversation.
TEST(ConfigScriptRuns, TwoRunsAtOnceShareNothing) {
  testing::TempPortMap map;
  const struct {
    bool rsGate;
    std::string ssid, keys;
  } cases[] = {{true, "first", "56egh"}, {false, "second", "83f"}};
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<testing::Recorder> recorders(2);
  std::vector<ConfigJob> jobs(2);
  std::vector<Verdict> verdicts(2, Verdict::Failed);
  for (size_t i = 0; i < 2; ++i) {
    boards.push_back(std::make_unique<Board>(Faults("usb")));
    jobs[i].logWindow = &recorders[i];
    jobs[i].pageWindow = &recorders[i];
    jobs[i].ssid = cases[i].ssid;
    jobs[i].key = "27184052";
    jobs[i].menuKeys = MenuKeysFor(cases[i].rsGate);
    jobs[i].portNumber = boards[i]->portNumber();
    jobs[i].portDevice = ResolvePort(jobs[i].portNumber).device;
  }
  std::thread other([&] { verdicts[1] = RunConfigJob(jobs[1]); });
  verdicts[0] = RunConfigJob(jobs[0]);
  other.join();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].ssid);
    EXPECT_EQ(verdicts[i], Verdict::Succeeded) << ::testing::PrintToString(recorders[i].lines());
    EXPECT_EQ(recorders[i].endCount(), 1);
    const sim::V20SimRecord& record = boards[i]->Stop();
    EXPECT_EQ(record.keys, cases[i].keys);
    if (cases[i].rsGate) {
      EXPECT_EQ(record.ssid, cases[i].ssid);
    }
  }
}

// The one case that sits out the full idle limit of a collection.
TEST_F(ConfigScriptTest, BoardSilentAfterAKeyEndsTheRunWithoutSuccess) {
  Board board(Faults("silent-after:3"));
  EXPECT_EQ(Run(board.portNumber(), true), Verdict::Failed);
  EXPECT_EQ(board.Stop().keys, "56e");
  EXPECT_EQ(lines(), (Lines{"0|Команда 5", "0|Команда 6", "0|Команда e",
                            "3|Тайм-аут ожидания строки Select action:"}));
}

TEST_F(ConfigScriptTest, FailuresEndTheRunWithTheirOwnWords) {
  const struct {
    const char* name;
    std::string fault;
    int portNumber;  // 0: the board's own
    std::string line;
  } cases[] = {
      {"port number", "", -1, "3|Неправильный номер порта -1"},
      {"no such port", "", 42, "3|Вызов функции CreateFile завершился с ошибкой"},
      {"unplugged at the second key", "unplug-after:2", 0,
       "3|Вызов функции ClearCommError завершился с ошибкой"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(Faults(c.fault));
    EXPECT_EQ(Run(c.portNumber != 0 ? c.portNumber : board.portNumber(), true), Verdict::Failed);
    EXPECT_TRUE(Logged(c.line)) << ::testing::PrintToString(lines());
    EXPECT_FALSE(Logged("1|Успешно"));
  }
}

// A console that does not wake: after the time-out, what to check. A board that
// woke and then fell silent is past that advice.
TEST_F(ConfigScriptTest, AConsoleThatDoesNotWakeGetsAdvice) {
  Board silent(Faults("silent"));
  EXPECT_EQ(Run(silent.portNumber(), true), Verdict::Failed);
  const std::string port = "COM" + std::to_string(silent.portNumber());
  ASSERT_EQ(lines().size(), 2u) << ::testing::PrintToString(lines());
  EXPECT_EQ(lines()[0],
            "3|Тайм-аут ожидания строки ^CPlease press Enter to activate this console.");
  EXPECT_EQ(lines()[1].rfind("3|Проверьте: к порту " + port + " (", 0), 0u) << lines()[1];
  EXPECT_NE(lines()[1].find("консоль платы Тарвел V20; у платы есть питание и она загрузилась; "
                            "консоль работает на скорости 57600"),
            std::string::npos)
      << lines()[1];
}

}  // namespace
}  // namespace corvane
