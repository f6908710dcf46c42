// The console link over a real pseudo-terminal, with a bare PtyBoard playing
// the board byte by byte.
#include "console/console_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ports/port_names.h"
#include "serial/serial_port.h"
#include "sim/pty_board.h"
#include "support/recorder.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class ConsoleLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board_.Create());
    job_.logWindow = &recorder_;
    job_.pageWindow = &recorder_;
  }

  void Open(int portNumber = 0) {
    job_.portNumber = board_.Register(portNumber);
    job_.portDevice = ResolvePort(job_.portNumber).device;
    ASSERT_NE(job_.portNumber, 0);
    ASSERT_TRUE(ConsoleOpenPort(session_)) << ::testing::PrintToString(recorder_.lines());
  }

  void BoardSays(const std::string& text) {
    ASSERT_TRUE(board_.Send(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  std::string BoardHears() {
    std::string heard;
    uint8_t buffer[256];
    for (long got; (got = board_.Receive(buffer, sizeof buffer, 200ms)) > 0;) {
      heard.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
    }
    return heard;
  }

  // Puts text among the held data as if a collection had brought it.
  void Hold(const std::string& text) {
    std::memcpy(session_.receiveBuffer.data(), text.data(), text.size());
    session_.receiveBuffer[text.size()] = '\0';
    session_.receivedCount = static_cast<uint32_t>(text.size());
  }
  std::string Held() const {
    return std::string(session_.receiveBuffer.data(), session_.receivedCount);
  }

  testing::TempPortMap map_;
  sim::PtyBoard board_;
  testing::Recorder recorder_;
  ConfigJob job_;
  ConsoleSession session_{job_};
};

TEST_F(ConsoleLinkTest, SendWritesTheBytesAndShowsThemOnlyWhenVerbose) {
  const struct {
    std::string text;
    bool secret, verbose;
    Lines lines;
  } cases[] = {
      {"Yes\r", false, true, {"0|Send Yes<cr>"}},
      {"\x03", false, true, {"0|Send <Ctrl-C>"}},
      {"brookmill", false, true, {"0|Send brookmill"}},
      {"\xE4\xEE\xEC?", false, true, {"0|Send дом?"}},  // shown in UTF-8
      {"27184052", true, true, {"0|Send ********"}},
      {"Yes\r", false, false, {}},
      {"27184052", true, false, {}},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::Recorder recorder;
    job_.logWindow = &recorder;
    job_.verbose = c.verbose;
    EXPECT_TRUE(ConsoleSend(session_, c.text, c.secret));
    EXPECT_EQ(recorder.lines(), c.lines);
    EXPECT_EQ(BoardHears(), c.text);
  }
}

TEST_F(ConsoleLinkTest, OpensPortTwelveByItsLongNameAndFinishesOnce) {
  Open(12);
  EXPECT_TRUE(session_.port.IsOpen());
  ConsoleFinish(session_);
  EXPECT_FALSE(session_.port.IsOpen());
  EXPECT_TRUE(recorder_.lines().empty());
  EXPECT_EQ(recorder_.endCount(), 1);
  EXPECT_TRUE(recorder_.endsWithEnd());
}

TEST_F(ConsoleLinkTest, OpenFailureReportsTheCallAndEndsTheRun) {
  const int number = board_.Register();
  SerialPort otherProgram;
  ASSERT_TRUE(otherProgram.Open(ResolvePort(number).device));
  for (const int portNumber : {number, 9}) {  // held by another program; no such port
    SCOPED_TRACE(portNumber);
    testing::Recorder recorder;
    job_.logWindow = &recorder;
    job_.pageWindow = &recorder;
    job_.portNumber = portNumber;
    job_.portDevice = ResolvePort(job_.portNumber).device;
    EXPECT_FALSE(ConsoleOpenPort(session_));
    const Lines lines = recorder.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "3|Вызов функции CreateFile завершился с ошибкой");
    EXPECT_EQ(lines[1].substr(0, 2), "3|");  // the system's own text
    EXPECT_EQ(recorder.endCount(), 1);
    EXPECT_TRUE(recorder.endsWithEnd());
    EXPECT_FALSE(session_.port.IsOpen());
  }
}

TEST_F(ConsoleLinkTest, WaitJoinsPiecesAndKeepsWhatFollowsTheMatch) {
  Open();
  job_.verbose = true;
  std::thread board([this] {
    BoardSays("^CPlease pr");
    // The rest once the first collection has ended on the board's silence
    // (however long a busy machine makes that take).
    EXPECT_TRUE(recorder_.WaitForLine("4|^CPlease pr"));
    BoardSays("ess Enter to activate this console.\r\n");
  });
  EXPECT_TRUE(ConsoleWaitFor(session_, "^CPlease press Enter to activate this console."));
  board.join();
  EXPECT_EQ(recorder_.lines(),
            (Lines{"0|Wait '^CPlease press Enter to activate this console.'", "4|^CPlease pr",
                   "4|ess Enter to activate this console.\r\n"}));
  EXPECT_EQ(Held(), "\r\n");
}

// The port is never opened here: any port call would fail and say so.
TEST_F(ConsoleLinkTest, HeldDataAreSearchedWithoutTouchingThePort) {
  Hold("boot\r\nOpen system menu? (Yes/No)\r\nSelect action: 5");
  EXPECT_TRUE(ConsoleWaitFor(session_, "Open system menu? (Yes/No)"));
  EXPECT_EQ(Held(), "\r\nSelect action: 5");
  EXPECT_EQ(session_.receiveBuffer[session_.receivedCount], '\0');
  EXPECT_TRUE(ConsoleWaitFor(session_, "Select action: "));
  EXPECT_EQ(Held(), "5");
  EXPECT_TRUE(recorder_.lines().empty());

  // A full buffer takes nothing more.
  Hold(std::string(kConsoleBufferLimit, 'x'));
  uint32_t added = 7;
  EXPECT_TRUE(ConsoleReadMore(session_, 4096, &added));
  EXPECT_EQ(added, 0u);
  EXPECT_TRUE(recorder_.lines().empty());
}

// Held data longer than the awaited text, then the rest of the answer trickling
// in: the wait goes on while the board talks, and gives up only once it is quiet.
TEST_F(ConsoleLinkTest, WaitKeepsCollectingWhileTheBoardTalks) {
  Open();
  // The blank the last wait left, the echo of the key and a line of the
  // board's own: longer than the prompt, which is not among them yet.
  Hold(" g\r\nWiFi network name (now: home)");
  std::thread board([this] {
    for (const char* piece : {"\r\nEnt", "er WiFi ", "SSID", ": "}) {
      std::this_thread::sleep_for(150ms);
      BoardSays(piece);
    }
  });
  EXPECT_TRUE(ConsoleWaitFor(session_, "Enter WiFi SSID: "));
  board.join();
  EXPECT_EQ(Held(), "");

  BoardSays("\r\nWiFi SSID saved\r\n");
  EXPECT_FALSE(ConsoleWaitFor(session_, "Enter WiFi password: "));
  EXPECT_EQ(recorder_.lines(), Lines{"3|Тайм-аут ожидания строки Enter WiFi password: "});
  EXPECT_EQ(Held(), "\r\nWiFi SSID saved\r\n");
}

TEST_F(ConsoleLinkTest, OutputLeftFromAnEarlierRunIsDroppedOnOpen) {
  BoardSays("Select action: \r\nEnter WiFi SSID: ");
  Open();
  BoardSays("fresh");
  ASSERT_TRUE(ConsoleReadMore(session_, 5));
  EXPECT_EQ(Held(), "fresh");
}

TEST_F(ConsoleLinkTest, StopCheckEndsSendsAndCollections) {
  Open();
  bool stop = false;
  job_.stopCheck = [&stop] { return stop; };
  BoardSays("abc");
  ASSERT_TRUE(ConsoleReadMore(session_, 3));
  stop = true;
  EXPECT_FALSE(ConsoleSend(session_, "Yes\r"));
  EXPECT_FALSE(ConsoleReadMore(session_, 2048));
  EXPECT_EQ(BoardHears(), "");
  EXPECT_EQ(recorder_.lines(), (Lines{"2|Прервано пользователем", "2|Прервано пользователем"}));
}

// What comes before the awaited text, however much and whatever bytes, does not
// end the wait: a boot log longer than the buffer, a 0 byte. Only the wait's
// own time-out does, also while the board never stops talking.
TEST_F(ConsoleLinkTest, WaitFailsOnlyOnItsTimeOut) {
  Open();
  std::string bootLog;
  while (bootLog.size() < 3000)
    bootLog += "[    1.234567] usb 1-1: new high-speed USB device number 2\r\n";
  BoardSays(bootLog + "^CPlease press Enter to activate this console.\r\nrest");
  EXPECT_TRUE(ConsoleWaitFor(session_, "^CPlease press Enter to activate this console."));
  EXPECT_TRUE(ConsoleWaitFor(session_, "rest"));
  EXPECT_TRUE(recorder_.lines().empty()) << ::testing::PrintToString(recorder_.lines());

  job_.verbose = true;
  BoardSays(std::string("abc\0Select action: ", 19));
  EXPECT_TRUE(ConsoleWaitFor(session_, "Select action: "));
  EXPECT_EQ(recorder_.lines(), (Lines{"0|Wait 'Select action: '", "4|abc?Select action: "}));

  job_.verbose = false;
  session_.waitLimit = 300ms;
  std::atomic<bool> talking{true};
  std::thread board([&] {
    while (talking) {
      BoardSays("[    2.000000] still booting\r\n");
      std::this_thread::sleep_for(5ms);
    }
  });
  EXPECT_FALSE(ConsoleWaitFor(session_, "Select action: "));
  talking = false;
  board.join();
  EXPECT_EQ(recorder_.lines().back(), "3|Тайм-аут ожидания строки Select action: ");
}

TEST_F(ConsoleLinkTest, KeyEchoedAcrossTwoCollectionsNeverShows) {
  Open();
  job_.verbose = true;
  session_.keyMask = SecretMask("s3cret-key");
  BoardSays("Password: s3cr");
  ASSERT_TRUE(ConsoleReadMore(session_, 14));
  BoardSays("et-key\r\nSelect action: ");
  ASSERT_TRUE(ConsoleReadMore(session_, 2048));
  EXPECT_EQ(recorder_.lines(), (Lines{"4|Password: ", "4|********\r\nSelect action: "}));
  EXPECT_EQ(Held(), "Password: s3cret-key\r\nSelect action: ");  // the data stay intact
}

// A board that echoes the first characters of the key and then stalls: what it
// sent back is masked as it comes, and at the end of the run.
TEST_F(ConsoleLinkTest, PartialEchoOfTheKeyNeverShows) {
  Open();
  job_.verbose = true;
  session_.keyMask = SecretMask("s3cret-key");
  ASSERT_TRUE(ConsoleSend(session_, "s3cret-key", true));
  BoardSays("s3cret-k");
  ASSERT_TRUE(ConsoleReadMore(session_, 8));
  ConsoleFinish(session_);
  EXPECT_EQ(recorder_.lines(), (Lines{"0|Send ********", "4|********"}));
}

TEST_F(ConsoleLinkTest, UnpluggedBoardFailsTheCollectionWithTheSystemsWords) {
  Open();
  board_.Unplug();
  EXPECT_FALSE(ConsoleReadMore(session_, 2048));
  const Lines lines = recorder_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "3|Вызов функции ClearCommError завершился с ошибкой");
}

}  // namespace
}  // namespace corvane
