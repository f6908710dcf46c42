// Discovery and the hot-plug watch against udev's side of the system: a USB
// serial adapter with udev's properties and by-id name, plugged in and pulled
// by uevents, in a umockdev testbed. CTest runs this program through
// umockdev-wrapper; run any other way, the cases skip.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_list.h"
#include "ports/port_watcher.h"
#include "ports/sysfs_discovery.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/temp_port_map.h"
#include "support/usb_serial_testbed.h"
#include "support/wait_for.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kAdapterById;
using testing::kFirstSocket;
using testing::kSecondSocket;

class UdevPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::UsbSerialTestbed::Available()) GTEST_SKIP() << "runs under umockdev-wrapper";
    adapter_.emplace();
  }

  static std::vector<PortDevice> List(const SysfsRoots& roots = {}) {
    std::vector<PortDevice> ports;
    EXPECT_TRUE(MakeSysfsPortEnumerator(roots)->Enumerate(true, ports));
    return ports;
  }

  std::optional<testing::UsbSerialTestbed> adapter_;
  testing::TempPortMap map_;
};

TEST_F(UdevPortsTest, NamesTheAdapterAndKeepsItsNumberInAnotherSocket) {
  adapter_->PlugIn(kFirstSocket);
  std::vector<PortDevice> ports = List();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].friendlyName, "FT232 Serial (UART) IC — ttyUSB0 (COM1)");
  EXPECT_EQ(ports[0].service, "ftdi_sio");
  EXPECT_EQ(ports[0].devicePath, "/dev/ttyUSB0");
  // Linked by the name that stays when the adapter moves.
  EXPECT_EQ(fs::read_symlink(map_.link(1)), fs::path("/dev/serial/by-id") / kAdapterById);

  adapter_->Pull();
  EXPECT_TRUE(List().empty());

  adapter_->PlugIn(kSecondSocket);
  ports = List();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].friendlyName, "FT232 Serial (UART) IC — ttyUSB1 (COM1)");
  EXPECT_FALSE(fs::exists(map_.link(2)));
}

// Where udevd runs, a device the kernel has made shows only once udevd has
// set it up: numbered then, it is linked by its by-id name, not by the tty
// name it happens to have.
TEST_F(UdevPortsTest, AnAdapterShowsOnceUdevHasSetItUp) {
  testing::TempDir udevRun{"corvane-udev"};
  const SysfsRoots roots{.udevControl = udevRun.path() / "control"};
  std::ofstream(roots.udevControl).put('\n');

  adapter_->PlugIn(kFirstSocket, /*udevDone=*/false);
  EXPECT_TRUE(List(roots).empty());
  EXPECT_TRUE(fs::is_empty(map_.dir()));

  adapter_->FinishUdev();
  const std::vector<PortDevice> ports = List(roots);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].friendlyName, "FT232 Serial (UART) IC — ttyUSB0 (COM1)");
  EXPECT_EQ(fs::read_symlink(map_.link(1)), fs::path("/dev/serial/by-id") / kAdapterById);
}

// The rescan is put off for an hour, so that whatever is reported came from
// udev's uevents. A look that overlaps the unplug may see the device after
// its by-id link went and report it for a moment under its device path; only
// the numbered ports are compared.
TEST_F(UdevPortsTest, TheWatchHearsTheAdapterFromUdev) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  PortWatcher watcher(MakeSystemPortEnumerator(), 1h);
  ASSERT_TRUE(watcher.Start([&](bool arrived, const std::string& comName) {
    if (comName.starts_with("/dev/")) return;
    const std::lock_guard<std::mutex> lock(mutex);
    events.push_back((arrived ? "+" : "-") + comName);
    changed.notify_all();
  }));
  // False when the events did not come within the limit.
  const auto waitFor = [&](size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, testing::kWaitLimit, [&] { return events.size() >= count; });
  };

  adapter_->PlugIn(kFirstSocket);
  ASSERT_TRUE(waitFor(1));
  adapter_->Pull();
  ASSERT_TRUE(waitFor(2));
  adapter_->PlugIn(kSecondSocket);
  ASSERT_TRUE(waitFor(3));
  watcher.Stop();
  EXPECT_EQ(events, (std::vector<std::string>{"+COM1", "-COM1", "+COM1"}));
}

TEST_F(UdevPortsTest, PortsWatchLogsTheAdapterComingAndGoing) {
  setenv("NO_COLOR", "1", 1);
  testing::ChildProcess watch(testing::kCorvaneProgram, {"ports", "--watch", "--assign"});
  unsetenv("NO_COLOR");
  // Its watch thread starts once it has taken its first look at the ports.
  ASSERT_TRUE(watch.WaitForThreads(2)) << watch.output();
  ASSERT_FALSE(watch.ReadUntil("\n", 1s)) << watch.output();  // nothing there at the start
  adapter_->PlugIn(kFirstSocket);
  EXPECT_TRUE(watch.ReadUntil("Добавлен порт: COM1\n")) << watch.output();
  adapter_->Pull();
  EXPECT_TRUE(watch.ReadUntil("Удалён порт: COM1\n")) << watch.output();
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Wait(), 0);
}

}  // namespace
}  // namespace corvane
