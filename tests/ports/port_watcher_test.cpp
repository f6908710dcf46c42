#include "ports/port_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ports/sysfs_discovery.h"
#include "sim/pty_board.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Event = std::pair<bool, std::string>;

// A pty of our own, as a user's program would hold one.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      path = ptsname(master);
      slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    }
  }
  ~Pty() { Close(); }
  void Close() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
    slave = master = -1;
  }
  int master = -1;
  int slave = -1;
  fs::path path;
};

// The port map is the only source: the sysfs and /dev roots are empty, so the
// machine's own serial ports stay out of the picture.
class PortWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    fs::create_directories(root_.path() / "sys" / "class" / "tty");
    fs::create_directories(root_.path() / "dev");
    mapDir_ = root_.path() / "ports";  // made by the first link, after the watch started
    setenv("CORVANE_PORTS_DIR", mapDir_.c_str(), 1);
  }
  void TearDown() override {
    watcher_.reset();
    unsetenv("CORVANE_PORTS_DIR");
  }

  void Start(bool assignNumbers = true) {
    auto source = MakeSysfsPortEnumerator({root_.path() / "sys", root_.path() / "dev"});
    source->SetAssignNumbers(assignNumbers);
    watcher_ = std::make_unique<PortWatcher>(std::move(source));
    ASSERT_TRUE(watcher_->Start([this](bool arrived, const std::string& name) {
      const std::lock_guard<std::mutex> lock(mutex_);
      events_.emplace_back(arrived, name);
      changed_.notify_all();
    }));
  }

  // False when the event did not come within the limit.
  bool WaitFor(const Event& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, testing::kWaitLimit, [&] {
      return std::find(events_.begin(), events_.end(), event) != events_.end();
    });
  }

  std::vector<Event> Events() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  testing::TempDir root_{"corvane-watcher"};
  fs::path mapDir_;
  std::unique_ptr<PortWatcher> watcher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

TEST_F(PortWatcherTest, SeesASimulatedBoardComeAndGo) {
  Start();
  int number = 0;
  {
    sim::PtyBoard board;
    ASSERT_TRUE(board.Create());
    number = board.Register();
    ASSERT_GT(number, 0);
    EXPECT_TRUE(WaitFor({true, "COM" + std::to_string(number)}));
  }
  EXPECT_TRUE(WaitFor({false, "COM" + std::to_string(number)}));
  watcher_->Stop();
  EXPECT_EQ(Events().size(), 2u);
}

TEST_F(PortWatcherTest, SeesAHandMadeLinkComeAndItsPtyClose) {
  Pty before;
  fs::create_directories(mapDir_);
  fs::create_symlink(before.path, mapDir_ / "COM2");
  Start();

  Pty pty;
  ASSERT_GE(pty.slave, 0);
  // The map links to the pty through a link of our own, taken away as the pty
  // closes: tests running beside this one may be handed the freed pts number at
  // once, which would bring the device back to life under COM4.
  const fs::path device = root_.path() / "device";
  fs::create_symlink(pty.path, device);
  fs::create_symlink(device, mapDir_ / "COM4");
  EXPECT_TRUE(WaitFor({true, "COM4"}));
  // The link stays; its device is gone once nobody holds the pty.
  pty.Close();
  fs::remove(device);
  EXPECT_TRUE(WaitFor({false, "COM4"}));
  fs::remove(mapDir_ / "COM4");
  // Pointed at another device, the number is a removal and an arrival.
  fs::remove(mapDir_ / "COM2");
  Pty other;
  fs::create_symlink(other.path, mapDir_ / "COM2");
  EXPECT_TRUE(WaitFor({true, "COM2"}));
  watcher_->Stop();

  // A port present at the start is no arrival.
  const std::vector<Event> expected = {
      {true, "COM4"}, {false, "COM4"}, {false, "COM2"}, {true, "COM2"}};
  EXPECT_EQ(Events(), expected);
}

// Watching without assigning numbers, a new adapter is news all the same.
TEST_F(PortWatcherTest, ReportsADeviceWithoutANumberByItsPath) {
  Start(false);
  const fs::path usb = root_.path() / "sys" / "devices" / "1-1" / "1-1:1.0";
  const fs::path entry = root_.path() / "sys" / "class" / "tty" / "ttyUSB0";
  const fs::path node = root_.path() / "dev" / "ttyUSB0";
  fs::create_directories(usb);
  fs::create_directories(entry);
  std::ofstream(node).put('\n');
  fs::create_directory_symlink(usb, entry / "device");
  EXPECT_TRUE(WaitFor({true, node.string()}));
  fs::remove_all(entry);
  fs::remove(node);
  EXPECT_TRUE(WaitFor({false, node.string()}));
  EXPECT_FALSE(fs::exists(mapDir_)) << "nothing was numbered";
}

TEST(PortWatcher, StartsOnceAndStopsTwice) {
  class Empty : public PortEnumerator {
    bool Enumerate(bool, std::vector<PortDevice>&) override { return true; }
  };
  PortWatcher watcher(std::make_unique<Empty>());
  EXPECT_FALSE(watcher.Start(nullptr));
  EXPECT_TRUE(watcher.Start([](bool, const std::string&) {}));
  EXPECT_FALSE(watcher.Start([](bool, const std::string&) {}));
  watcher.Stop();
  watcher.Stop();
  EXPECT_TRUE(watcher.Start([](bool, const std::string&) {}));
}

}  // namespace
}  // namespace corvane
