// PtyBoard over real pseudo-terminals: the board's side of every simulator.
#include "sim/pty_board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ports/port_map.h"
#include "ports/port_names.h"
#include "ports/sysfs_discovery.h"
#include "serial/serial_port.h"
#include "support/forked.h"
#include "support/temp_port_map.h"
#include "support/wait_for.h"

namespace corvane::sim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PtyBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(board_.Create()) << PortErrorText(errno); }

  SerialPort OpenClient() {
    SerialPort port;
    EXPECT_TRUE(port.Open(ResolvePort(board_.portNumber()).device))
        << PortErrorText(LastPortError());
    return port;
  }

  testing::TempPortMap map_;
  PtyBoard board_;
};

TEST_F(PtyBoardTest, CreatesARawTerminalAndLinksItUnderTheLowestFreeNumber) {
  EXPECT_TRUE(fs::exists(board_.slavePath()));
  ASSERT_TRUE(RegisterPortDeviceAs(1, "/dev/null"));
  EXPECT_EQ(board_.Register(), 2);
  EXPECT_EQ(fs::canonical(map_.link(2)), board_.slavePath());
  board_.Unregister();
  EXPECT_FALSE(fs::exists(fs::symlink_status(map_.link(2))));
  EXPECT_TRUE(fs::is_symlink(map_.link(1))) << "someone else's link stays";
}

TEST_F(PtyBoardTest, WantedNumberReplacesADanglingLinkButNotALiveOne) {
  fs::create_symlink("/dev/pts/does-not-exist", map_.link(7));
  EXPECT_EQ(board_.Register(7), 7);
  EXPECT_EQ(fs::canonical(map_.link(7)), board_.slavePath());

  PtyBoard other;
  ASSERT_TRUE(other.Create());
  EXPECT_EQ(other.Register(7), 0);
  EXPECT_EQ(fs::canonical(map_.link(7)), board_.slavePath());
}

TEST_F(PtyBoardTest, DestructorAndUnplugRemoveTheLink) {
  {
    PtyBoard temporary;
    ASSERT_TRUE(temporary.Create());
    ASSERT_EQ(temporary.Register(3), 3);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(map_.link(3))));
  ASSERT_EQ(board_.Register(4), 4);
  board_.Unplug();
  EXPECT_TRUE(board_.unplugged());
  EXPECT_FALSE(fs::exists(fs::symlink_status(map_.link(4))));
  uint8_t byte = 0;
  EXPECT_EQ(board_.Receive(&byte, 1, 10ms), -1);
  EXPECT_FALSE(board_.Send(&byte, 1));
}

TEST_F(PtyBoardTest, ReceiveGivesWaitingBytesAtOnceAndZeroAfterSilence) {
  ASSERT_NE(board_.Register(), 0);
  SerialPort client = OpenClient();
  const std::string hello = "hello";
  ASSERT_EQ(client.Write(hello.data(), hello.size()), 5);

  // A time-out longer than the test may run: a Receive that sat it out rather
  // than giving what waits would never end.
  uint8_t buffer[16] = {};
  long got = 0;
  while (got < 5) {
    const long n = board_.Receive(buffer + got, sizeof buffer - got, 1h);
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), hello);

  const auto quiet = Clock::now();
  EXPECT_EQ(board_.Receive(buffer, sizeof buffer, 150ms), 0);
  EXPECT_GE(Clock::now() - quiet, 140ms);
}

TEST_F(PtyBoardTest, SurvivesClientSessions) {
  ASSERT_NE(board_.Register(), 0);
  for (int session = 0; session < 2; ++session) {
    SerialPort client = OpenClient();
    const uint8_t byte = static_cast<uint8_t>(0x41 + session);
    ASSERT_EQ(client.Write(&byte, 1), 1);
    uint8_t got = 0;
    ASSERT_EQ(board_.Receive(&got, 1, testing::kWaitLimit), 1);
    EXPECT_EQ(got, byte);
    ASSERT_TRUE(board_.Send(&byte, 1));
    ASSERT_EQ(client.Read(&got, 1), 1);
    EXPECT_EQ(got, byte);
  }
  // No client now: the board sees silence, not a failure.
  uint8_t byte = 0;
  EXPECT_EQ(board_.Receive(&byte, 1, 20ms), 0);
}

// The listing of the port map alone: the machine's own serial ports left out.
std::vector<PortDevice> ListPortMap(bool presentOnly) {
  const testing::TempDir sys{"corvane-sys"};
  fs::create_directories(sys.path() / "class" / "tty");
  std::vector<PortDevice> ports;
  MakeSysfsPortEnumerator({sys.path(), "/dev"})->Enumerate(presentOnly, ports);
  return ports;
}

// A board killed outright leaves its link behind; the link must lead nowhere,
// since the next terminal session may be handed the same pts number.
TEST_F(PtyBoardTest, ALinkDiesWithTheBoardThatMadeItHoweverItEnds) {
  testing::Forked owner(
      [](int out) {
        auto* board = new PtyBoard;  // lives until the process is killed
        if (!board->Create()) return 1;
        const int number = board->Register(0, "Симулятор PIC24F");
        testing::Forked::Put(out, std::to_string(number) + " " + board->slavePath().string());
        return number != 0 ? 0 : 2;
      },
      false, true);
  int number = 0;
  char slave[64] = {};
  ASSERT_EQ(std::sscanf(owner.text().c_str(), "%d %63s", &number, slave), 2) << owner.text();
  ASSERT_GT(number, 0);
  const std::vector<PortDevice> alive = ListPortMap(true);
  ASSERT_EQ(alive.size(), 1u);
  EXPECT_EQ(alive[0].friendlyName, "Симулятор PIC24F — " +
                                       fs::path(slave).lexically_relative("/dev").string() +
                                       " (COM" + std::to_string(number) + ")");
  {
    SerialPort client;
    EXPECT_TRUE(client.Open(ResolvePort(number).device)) << PortErrorText(LastPortError());
  }

  owner.Kill();
  PtyBoard successor;  // most likely handed the dead board's pts number
  ASSERT_TRUE(successor.Create());
  SerialPort client;
  EXPECT_FALSE(client.Open(ResolvePort(number).device));
  EXPECT_EQ(LastPortError(), ENOENT);
  EXPECT_TRUE(ListPortMap(false).empty()) << "not even listed as absent";
  EXPECT_EQ(board_.Register(), number) << "the dead link's number is free again";
  EXPECT_EQ(fs::canonical(map_.link(number)), board_.slavePath());
  EXPECT_TRUE(ListPortMap(true).at(0).friendlyName->starts_with("Псевдотерминал"))
      << "the dead board's name went with it";
}

// 1152 bytes at 57600 baud, 10 bits each, are 200 ms on the wire, whether
// they go in one call or byte by byte. How close to the wire time a run comes
// is measured by the benchmarks (bench/pic24_write_verify_bench), since a busy
// machine may hold any call up for as long as it likes.
TEST_F(PtyBoardTest, PacingTakesTheWireTimeBothWays) {
  ASSERT_NE(board_.Register(), 0);
  SerialPort client = OpenClient();
  board_.SetPacing(57600);
  const std::vector<uint8_t> data(1152, 0xA5);
  for (size_t piece : {data.size(), size_t{1}}) {
    SCOPED_TRACE(piece);
    const auto start = Clock::now();
    for (size_t at = 0; at < data.size(); at += piece)
      ASSERT_TRUE(board_.Send(&data[at], piece));
    // A call less than 5 ms after the last transfer ended continues its stream:
    // the wire time may count from up to 5 ms before the call.
    EXPECT_GE(Clock::now() - start, 195ms);

    std::vector<uint8_t> got(data.size());
    for (size_t have = 0; have < got.size();) {
      const long n = client.Read(got.data() + have, got.size() - have);
      ASSERT_GT(n, 0);
      have += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, data);
  }

  ASSERT_EQ(client.Write(data.data(), data.size()), static_cast<long>(data.size()));
  const auto start = Clock::now();
  uint8_t byte = 0;
  for (size_t have = 0; have < data.size(); ++have)
    ASSERT_EQ(board_.Receive(&byte, 1, testing::kWaitLimit), 1);
  EXPECT_GE(Clock::now() - start, 199ms);
}

}  // namespace
}  // namespace corvane::sim
