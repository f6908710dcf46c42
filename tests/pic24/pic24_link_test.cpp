// The link and the commands over a real pseudo-terminal against the simulated
// bootloader: retries, time-outs, failed reads, refusals that send nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pic24/pic24_commands.h"
#include "pic24/pic24_link.h"
#include "ports/port_names.h"
#include "sim/pic24_sim.h"
#include "sim/pty_board.h"
#include "support/recorder.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kIdRequest[] = {0x01, 0x01, 0x00, 0x00, 0xFF};

class Pic24LinkTest : public ::testing::Test {
 protected:
  // A board with these faults, and our port open on it.
  void Start(const std::vector<std::string>& faults) {
    sim::Pic24SimConfig config{0x0405, 1, std::nullopt, {}};
    for (const std::string& fault : faults)
      ASSERT_TRUE(sim::ParsePic24SimFault(fault, config.faults));
    board_ = std::make_unique<sim::Pic24SimBoard>(config);
    const int number = board_->Start();
    ASSERT_GT(number, 0);
    port_ = Pic24OpenPort(ResolvePort(number).device, 57600);
    ASSERT_TRUE(port_.IsOpen());
  }
  // Stops the board, so that its counters can be read.
  const sim::Pic24SimEngine& Chip() {
    board_->Stop();
    return board_->engine();
  }

  testing::TempPortMap map_;
  std::unique_ptr<sim::Pic24SimBoard> board_;
  SerialPort port_;
  uint8_t reply_[kPic24ReadReplyCapacity] = {};
};

TEST_F(Pic24LinkTest, TransactRetriesOnlyLostOrDamagedReplies) {
  struct Case {
    std::vector<std::string> faults;
    uint16_t attempts;
    int result;
    size_t framesSent;  // as the board counted them
  };
  const Case cases[] = {
      {{}, 2, 10, 1},          {{"checksum:1"}, 2, 10, 2}, {{"checksum:1"}, 1, LINK_NO_REPLY, 1},
      {{"garbage"}, 1, 10, 1}, {{"drop:1"}, 2, 10, 2},  // one time-out of a second, then the answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults.empty() ? "no fault" : c.faults.front());
    Start(c.faults);
    EXPECT_EQ(Pic24Transact(port_, kIdRequest, 5, reply_, sizeof reply_, c.attempts), c.result);
    if (c.result > 0) {
      EXPECT_EQ(reply_[5], 0x05);
      EXPECT_EQ(reply_[6], 0x04);
    }
    port_.Close();
    EXPECT_EQ(Chip().framesReceived(), c.framesSent);
  }
}

TEST_F(Pic24LinkTest, EndsAtOnceOnFailuresThatAreNotRetried) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::vector<uint8_t> request;
    uint16_t capacity, attempts;
    int result;
    size_t bytesAtBoard;
  };
  const Case cases[] = {
      {"no attempt allowed", {}, {0x01, 0x01, 0x00, 0x00, 0xFF}, 262, 0, LINK_NO_REPLY, 0},
      {"reply longer than the buffer",
       {},
       {0x01, 0x41, 0x00, 0x00, 0x00},
       262,
       2,
       LINK_TOO_LONG,
       9},
      {"adapter pulled", {"unplug:3"}, {0x01, 0x01, 0x00, 0x00, 0xFF}, 262, 2, LINK_IO_FAILED, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.faults);
    const auto start = Clock::now();
    EXPECT_EQ(Pic24Transact(port_, c.request.data(), static_cast<uint16_t>(c.request.size()),
                            reply_, c.capacity, c.attempts),
              c.result);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
    port_.Close();
    EXPECT_EQ(Chip().bytesReceived(), c.bytesAtBoard);
  }
}

TEST_F(Pic24LinkTest, CommandsRefusedBeforeAnythingIsSent) {
  Start({});
  uint8_t data[256] = {};
  EXPECT_EQ(Pic24ReadMemory(port_, {2, 4, 0, 4, 2, 2}, data), CMD_BAD_CODE);
  EXPECT_EQ(Pic24WriteMemory(port_, {1, 256, 0, 256, 2, 2}, data), CMD_BAD_CODE);
  EXPECT_EQ(Pic24WriteMemory(port_, {2, 256, 0x40, 256, 2, 2}, data), CMD_MISALIGNED);
  port_.Close();
  EXPECT_EQ(Chip().bytesReceived(), 0u);
}

TEST_F(Pic24LinkTest, ReadsWritesAndIdentifies) {
  Start({});
  Pic24Device device;
  ASSERT_TRUE(Pic24ReadDeviceId(port_, device));
  EXPECT_EQ(device.name, "PIC24FJ64GA006");
  EXPECT_EQ(device.kind, KIND_FLASH_CONFIG);

  uint8_t row[256];
  for (int i = 0; i < 256; ++i)
    row[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(i);
  EXPECT_EQ(Pic24WriteMemory(port_, {2, 256, 0x0080, 256, 2, 2}, row), 256);
  uint8_t back[256] = {};
  EXPECT_EQ(Pic24ReadMemory(port_, {1, 256, 0x0080, 4, 2, 2}, back), 256);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 256), std::vector<uint8_t>(row, row + 256));
}

TEST_F(Pic24LinkTest, EraseReportsProgressAndHonoursStop) {
  Start({});
  testing::Recorder recorder;
  ProgrammingJob job;
  job.logWindow = &recorder;
  job.pageWindow = &recorder;
  EXPECT_EQ(Pic24Erase(port_, job, 0, 0xA7FF, 2048), RESULT_OK);
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].done, 0u);
  EXPECT_EQ(reports[0].total, 0xA7FFu);
  EXPECT_EQ(reports[1].done, 0xA7FFu);

  job.stopCheck = [] { return 1; };
  EXPECT_EQ(Pic24Erase(port_, job, 0, 0xA7FF, 2048), RESULT_ABORTED);
  port_.Close();
  EXPECT_EQ(Chip().framesReceived(), 1u);  // the stopped erase sent nothing
}

TEST(Pic24LinkChatter, ALineThatNeverFormsAFrameCountsAsSilence) {
  testing::TempPortMap map;
  sim::PtyBoard board;
  ASSERT_TRUE(board.Create());
  const int number = board.Register();
  ASSERT_GT(number, 0);
  SerialPort port = Pic24OpenPort(ResolvePort(number).device, 57600);
  ASSERT_TRUE(port.IsOpen());
  // More than any reply could be, and not one start pair in it.
  const std::vector<uint8_t> chatter(kPic24MaxReplyBytes + 100, 0x55 ^ 0xFF);
  ASSERT_TRUE(board.Send(chatter.data(), chatter.size()));
  uint8_t body[262];
  const auto start = Clock::now();
  EXPECT_EQ(Pic24ReceiveFrame(port, body, sizeof body), LINK_TIMEOUT);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
}

}  // namespace
}  // namespace corvane
