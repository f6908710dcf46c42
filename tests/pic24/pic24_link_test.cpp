// The link and the commands over a real pseudo-terminal against the simulated
// bootloader: retries, time-outs, failed reads, refusals that send nothing.
#include <gtest/gtest.h>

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


constexpr uint8_t kIdRequest[] = {0x01, 0x01, 0x00, 0x00, 0xFF};

class Pic24LinkTest : public ::testing::Test {
 protected:
  // A board with these faults, and our port open on it.
  void Start(const std::vector<std::string>& faults) {
    sim::Pic24SimConfig config{
        .deviceId = 0x0405, .revision = 1, .protect = std::nullopt, .faults = {}};
    for (const std::string& fault : faults)
      ASSERT_TRUE(sim::ParsePic24SimFault(fault, config.faults));
    board_ = std::make_unique<sim::Pic24SimBoard>(config);
    const int number = board_->Start();
    ASSERT_GT(number, 0);
    ASSERT_TRUE(link_.Open(ResolvePort(number).device, 57600));
  }
  // Stops the board, so that its counters can be read.
  const sim::Pic24SimEngine& Chip() {
    board_->Stop();
    return board_->engine();
  }

  testing::TempPortMap map_;
  std::unique_ptr<sim::Pic24SimBoard> board_;
  Pic24Link link_;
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
      {{}, 2, 10, 1},
      {{"checksum:1"}, 2, 10, 2},
      {{"checksum:1"}, 1, Pic24LinkCode::NoReply, 1},
      {{"garbage"}, 1, 10, 1},
      {{"drop:1"}, 2, 10, 2},  // one time-out of a second, then the answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults.empty() ? "no fault" : c.faults.front());
    Start(c.faults);
    EXPECT_EQ(link_.Transact(kIdRequest, 5, reply_, sizeof reply_, c.attempts), c.result);
    if (c.result > 0) {
      EXPECT_EQ(reply_[5], 0x05);
      EXPECT_EQ(reply_[6], 0x04);
    }
    link_.Close();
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
      {"no attempt allowed", {}, {0x01, 0x01, 0x00, 0x00, 0xFF}, 262, 0, Pic24LinkCode::NoReply, 0},
      {"reply longer than the buffer",
       {},
       {0x01, 0x41, 0x00, 0x00, 0x00},
       262,
       2,
       Pic24LinkCode::TooLong,
       9},
      {"adapter pulled",
       {"unplug:3"},
       {0x01, 0x01, 0x00, 0x00, 0xFF},
       262,
       2,
       Pic24LinkCode::IoFailed,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.faults);
    EXPECT_EQ(link_.Transact(c.request.data(), static_cast<uint16_t>(c.request.size()), reply_,
                             c.capacity, c.attempts),
              c.result);
    link_.Close();
    EXPECT_EQ(Chip().bytesReceived(), c.bytesAtBoard);
  }
}

TEST_F(Pic24LinkTest, CommandsRefusedBeforeAnythingIsSent) {
  Start({});
  uint8_t data[256] = {};
  EXPECT_EQ(Pic24ReadMemory(link_, {2, 4, 0, 4, 2, 2}, data), Pic24CommandCode::BadCode);
  EXPECT_EQ(Pic24WriteMemory(link_, {1, 256, 0, 256, 2, 2}, data), Pic24CommandCode::BadCode);
  EXPECT_EQ(Pic24WriteMemory(link_, {2, 256, 0x40, 256, 2, 2}, data), Pic24CommandCode::Misaligned);
  link_.Close();
  EXPECT_EQ(Chip().bytesReceived(), 0u);
}

TEST_F(Pic24LinkTest, ReadsWritesAndIdentifies) {
  Start({});
  Pic24Device device;
  ASSERT_TRUE(Pic24ReadDeviceId(link_, device));
  EXPECT_EQ(device.name, "PIC24FJ64GA006");
  EXPECT_EQ(device.kind, Pic24Kind::FlashConfig);

  uint8_t row[256];
  for (int i = 0; i < 256; ++i)
    row[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(i);
  EXPECT_EQ(Pic24WriteMemory(link_, {2, 256, 0x0080, 256, 2, 2}, row), 256);
  uint8_t back[256] = {};
  EXPECT_EQ(Pic24ReadMemory(link_, {1, 256, 0x0080, 4, 2, 2}, back), 256);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 256), std::vector<uint8_t>(row, row + 256));
}

TEST_F(Pic24LinkTest, EraseReportsProgressAndHonoursStop) {
  Start({});
  std::vector<std::pair<uint32_t, uint32_t>> reports;
  const Pic24Progress progress = [&reports](uint32_t done, uint32_t total) {
    reports.emplace_back(done, total);
  };
  EXPECT_EQ(Pic24Erase(link_, 0, 0xA7FF, 2048, progress, {}), Pic24Result::Ok);
  EXPECT_EQ(reports, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0xA7FF}, {0xA7FF, 0xA7FF}}));

  EXPECT_EQ(Pic24Erase(link_, 0, 0xA7FF, 2048, progress, [] { return true; }),
            Pic24Result::Aborted);
  // A range whose tail is less than a block cannot be erased as asked.
  EXPECT_EQ(Pic24Erase(link_, 0, 0xA7FF - 2, 2048, progress, {}), Pic24Result::BadRange);
  EXPECT_EQ(Pic24Erase(link_, 0x40, 0x7F, 128, progress, {}), Pic24Result::Ok);
  link_.Close();
  // The stopped erase and the refused range sent nothing.
  EXPECT_EQ(Chip().framesReceived(), 2u);
}

TEST(Pic24LinkChatter, ALineThatNeverFormsAFrameCountsAsSilence) {
  testing::TempPortMap map;
  sim::PtyBoard board;
  ASSERT_TRUE(board.Create());
  const int number = board.Register();
  ASSERT_GT(number, 0);
  Pic24Link link;
  ASSERT_TRUE(link.Open(ResolvePort(number).device, 57600));
  // More than any reply could be, and not one start pair in it.
  const std::vector<uint8_t> chatter(kPic24MaxReplyBytes + 100, 0x55 ^ 0xFF);
  ASSERT_TRUE(board.Send(chatter.data(), chatter.size()));
  uint8_t body[262];
  EXPECT_EQ(link.ReceiveFrame(body, sizeof body), Pic24LinkCode::Timeout);
}

}  // namespace
}  // namespace corvane
