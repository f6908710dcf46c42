// The command's port option and its simulated-board front, over real ptys.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cli/port_argument.h"
#include "cli/sim_serve.h"
#include "ports/port_map.h"
#include "ports/port_names.h"
#include "serial/serial_port.h"
#include "support/forked.h"
#include "support/temp_port_map.h"
#include "support/wait_for.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The number a port argument comes to; 0 when it is refused.
int PortNumber(const Result<PortIdentity>& port) {
  // Zero cannot be mistaken for an accepted port: the table below has both "0" and "COM0" refused.
  return port ? port->number : 0;
}

TEST(PortArgumentTest, NumbersAndComNames) {
  testing::TempPortMap map;
  struct Case {
    const char* text;
    int number;
  };
  // The bounds are tried on both sides: 65535 is taken, 65536 is not. 99999999999 does not fit in
  // 32 bits, and cut down to 16 bits it would be 59391, a number in range, so a parser that let it
  // overflow could take it for a port.
  const Case cases[] = {
      {"5", 5},         {"+7", 7},
      {"65535", 65535}, {"COM5", 5},
      {"com12", 12},    {"\\\\.\\COM12", 12},
      {"0", 0},         {"-3", 0},
      {"65536", 0},     {"99999999999", 0},
      {"COM0", 0},      {"COMX", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    const Result<PortIdentity> port = ParsePortArgument(c.text);
    EXPECT_EQ(PortNumber(port), c.number) << c.text;
    if (!port) {
      EXPECT_FALSE(port.error().message.empty()) << c.text;
    }
  }
}

TEST(PortArgumentTest, DevicePathIsLinkedAndUsedByItsNumber) {
  testing::TempPortMap map;
  sim::PtyBoard board;
  ASSERT_TRUE(board.Create());
  // Number 1 is taken before the board comes, so the board must get the next free one, 2. It also
  // means that /dev/null is refused further down although it already has a link in the map.
  ASSERT_TRUE(RegisterPortDeviceAs(1, "/dev/null"));
  EXPECT_EQ(PortNumber(ParsePortArgument(board.slavePath().string())), 2);
  EXPECT_EQ(PortNumber(ParsePortArgument(board.slavePath().string())), 2) << "keeps its number";

  const fs::path plain = map.dir() / "firmware.hex";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is parsed.
  std::ofstream(plain) << ":00000001FF\n";
  for (const std::string& path : {plain.string(), std::string("/dev/null"),
                                  std::string("/dev/console"), (map.dir() / "missing").string()}) {
    const Result<PortIdentity> port = ParsePortArgument(path);
    ASSERT_FALSE(port) << path;
    EXPECT_NE(port.error().message.find(path), std::string::npos) << port.error().message;
  }
  EXPECT_EQ(LinkedPortNumber("/dev/console"), 0) << "the console was linked as a port";
}

// A failed try leaves nothing in the port map: a name that leads to another
// terminal (ptmx makes a new one at each open) and a port another program holds.
TEST(PortArgumentTest, ADevicePathIsLinkedOnlyOnceItOpensAsASerialPort) {
  testing::TempPortMap map;
  sim::PtyBoard held;
  ASSERT_TRUE(held.Create());
  const std::string heldPath = held.slavePath().string();
  // The port is made with new and never deleted, so no destructor runs on it when the lambda
  // returns, and the child goes on holding the device until it is killed.
  testing::Forked holder([&](int) { return (new SerialPort)->Open(heldPath) ? 0 : 1; }, false,
                         true);
  ASSERT_EQ(holder.text(), "\n");
  for (const std::string& path : {std::string("/dev/ptmx"), heldPath}) {
    const Result<PortIdentity> port = ParsePortArgument(path);
    ASSERT_FALSE(port) << path;
    EXPECT_NE(port.error().message.find(path), std::string::npos) << port.error().message;
  }
  // Checked once after both refusals, so a link left by either of them would show.
  EXPECT_TRUE(fs::is_empty(map.dir()));
  holder.Kill();
  // The path refused above is accepted once its holder is dead. It gets number 1, so the failed
  // tries used up no number.
  EXPECT_EQ(PortNumber(ParsePortArgument(heldPath)), 1);
}

class SimServeTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works with a board that
  // was not created.
  void SetUp() override { ASSERT_TRUE(board_.Create()); }
  testing::TempPortMap map_;
  sim::PtyBoard board_;
};

TEST_F(SimServeTest, AnnouncesThePortServesAndRemovesTheLinkOnSignal) {
  std::atomic<bool> linkSeen{false};
  ::testing::internal::CaptureStdout();
  const int status = ServeSimulatedBoard(board_, 9, [&](const std::atomic<bool>& stop) {
    SerialPort client;
    linkSeen = client.Open(ResolvePort(9).device);
    // The signal goes to the test process itself. Its handling must be in place before this
    // callback is called, or the default action of SIGTERM would end the whole test program.
    kill(getpid(), SIGTERM);
    testing::WaitFor([&] { return stop.load(); });
  });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(linkSeen);
  EXPECT_EQ(out, "COM9 " + board_.slavePath().string() + "\n");
  // symlink_status looks at the link itself. A plain exists() follows it and would also be false
  // for a link left behind that leads nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(map_.link(9))));
}

TEST_F(SimServeTest, EndsWhenTheBoardUnplugsItself) {
  ::testing::internal::CaptureStdout();
  // With 0 no number is asked for, and the first free one in the empty map is 1. No signal is sent
  // here: unplugging alone must end the serving, with status 0.
  const int status =
      ServeSimulatedBoard(board_, 0, [&](const std::atomic<bool>&) { board_.Unplug(); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("COM1 ", 0), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(map_.link(1))));
}

TEST_F(SimServeTest, TakenNumberFailsWithoutServing) {
  sim::PtyBoard other;
  ASSERT_TRUE(other.Create());
  // Number 3 now belongs to another board, so the call below must return 1 and never reach its
  // callback.
  ASSERT_EQ(other.Register(3), 3);
  bool served = false;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ServeSimulatedBoard(board_, 3, [&](const std::atomic<bool>&) { served = true; }), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("COM3"), std::string::npos);
  EXPECT_FALSE(served);
}

}  // namespace
}  // namespace corvane::cli
