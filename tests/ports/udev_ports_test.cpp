// Discovery and the hot-plug watch against udev's side of the system: a USB
// serial adapter with udev's properties and by-id name, plugged in and pulled
// by uevents, in a umockdev testbed. CTest runs this program through
// umockdev-wrapper; run any other way, the cases skip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ports/port_list.h"
#include "ports/port_watcher.h"
#include "ports/sysfs_discovery.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The adapter's stable name: the same in every USB socket.
constexpr const char* kById = "usb-FTDI_FT232R_A1-if00-port0";

// Where the adapter is plugged in, and the tty the kernel gives it there.
struct Socket {
  const char* usb;  // "1-1"
  const char* tty;  // "ttyUSB0"
  const char* dev;  // its device number, "188:0"
};
constexpr Socket kFirst{"1-1", "ttyUSB0", "188:0"};
constexpr Socket kSecond{"1-2", "ttyUSB1", "188:1"};

class UdevPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = getenv("LD_PRELOAD");
    if (preload == nullptr || std::string(preload).find("umockdev") == std::string::npos)
      GTEST_SKIP() << "runs under umockdev-wrapper";
    testbed_ = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
  }
  void TearDown() override {
    if (testbed_ != nullptr) g_object_unref(testbed_);
  }

  // The adapter as the kernel and udev show it. It gives no product string of
  // its own, so its name comes from udev's hardware database. Without
  // udevDone, only the kernel's part is there yet (see FinishUdev).
  void PlugIn(const Socket& socket, bool udevDone = true) {
    gchar* usb = umockdev_testbed_add_device(
        testbed_, "usb", socket.usb, nullptr,
        // attributes
        "idVendor", "0403", "idProduct", "6001", "manufacturer", "FTDI", "serial", "A1", nullptr,
        // properties
        "ID_MODEL_FROM_DATABASE", "FT232 Serial (UART) IC", nullptr);
    const std::string ifaceName = std::string(socket.usb) + ":1.0";
    gchar* iface =
        umockdev_testbed_add_device(testbed_, "usb", ifaceName.c_str(), usb, nullptr, nullptr);
    gchar* port =
        umockdev_testbed_add_device(testbed_, "usb-serial", socket.tty, iface, nullptr, nullptr);
    const std::string devName = std::string("/dev/") + socket.tty;
    const std::string byId = std::string("/dev/serial/by-id/") + kById;
    gchar* tty = umockdev_testbed_add_device(testbed_, "tty", socket.tty, port, "dev", socket.dev,
                                             nullptr, "DEVNAME", devName.c_str(), nullptr);

    // What the kernel makes besides, where the testbed does not: the port's
    // driver, the node, and last the tty's link to its port, which makes it a
    // present device at once for a look running now.
    const fs::path portDir = Under(port);
    const fs::path driver = root_ / "sys/bus/usb-serial/drivers/ftdi_sio";
    fs::create_directories(driver);
    fs::create_directory_symlink(driver, portDir / "driver");
    if (!fs::exists(Under(devName))) std::ofstream(Under(devName)).put('\n');
    plugged_ = {socket, usb, tty};
    for (gchar* path : {usb, iface, port, tty})
      g_free(path);
    if (udevDone) FinishUdev();
    fs::create_directory_symlink(portDir, Under(plugged_.tty) / "device");
    if (udevDone) umockdev_testbed_uevent(testbed_, plugged_.tty.c_str(), "add");
  }

  // udevd's part: the by-id link, and the time it finished among the
  // device's properties.
  void FinishUdev() {
    const std::string byId = std::string("/dev/serial/by-id/") + kById;
    fs::create_directories(root_ / "dev/serial/by-id");
    fs::create_symlink(std::string("../../") + plugged_.socket.tty, Under(byId));
    umockdev_testbed_set_property(testbed_, plugged_.tty.c_str(), "DEVLINKS", byId.c_str());
    umockdev_testbed_set_property(testbed_, plugged_.tty.c_str(), "USEC_INITIALIZED", "1");
  }

  // Pulls the adapter out: first it stops being a present device, then the
  // rest goes.
  void Pull() {
    fs::remove(Under(plugged_.tty) / "device");
    fs::remove(Under("/dev/serial/by-id") / kById);
    fs::remove(Under("/dev") / plugged_.socket.tty);
    umockdev_testbed_uevent(testbed_, plugged_.tty.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, plugged_.usb.c_str());
    // The links to the devices, which the testbed leaves.
    for (const fs::path& link :
         {root_ / "sys/bus/usb/devices" / plugged_.socket.usb,
          root_ / "sys/bus/usb/devices" / (std::string(plugged_.socket.usb) + ":1.0"),
          root_ / "sys/bus/usb-serial/devices" / plugged_.socket.tty,
          root_ / "sys/class/tty" / plugged_.socket.tty}) {
      std::error_code ec;
      fs::remove(link, ec);
    }
  }

  static std::vector<PortDevice> List(const SysfsRoots& roots = {}) {
    std::vector<PortDevice> ports;
    EXPECT_TRUE(MakeSysfsPortEnumerator(roots)->Enumerate(true, ports));
    return ports;
  }

  fs::path Under(const char* path) const { return root_ / fs::path(path).relative_path(); }
  fs::path Under(const std::string& path) const { return Under(path.c_str()); }

  UMockdevTestbed* testbed_ = nullptr;
  fs::path root_;
  struct {
    Socket socket;
    std::string usb, tty;  // sysfs paths
  } plugged_;
  testing::TempPortMap map_;
};

TEST_F(UdevPortsTest, NamesTheAdapterAndKeepsItsNumberInAnotherSocket) {
  PlugIn(kFirst);
  std::vector<PortDevice> ports = List();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].friendlyName, "FT232 Serial (UART) IC — ttyUSB0 (COM1)");
  EXPECT_EQ(ports[0].service, "ftdi_sio");
  EXPECT_EQ(ports[0].devicePath, "/dev/ttyUSB0");
  // Linked by the name that stays when the adapter moves.
  EXPECT_EQ(fs::read_symlink(map_.link(1)), fs::path("/dev/serial/by-id") / kById);

  Pull();
  EXPECT_TRUE(List().empty());

  PlugIn(kSecond);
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

  PlugIn(kFirst, /*udevDone=*/false);
  EXPECT_TRUE(List(roots).empty());
  EXPECT_TRUE(fs::is_empty(map_.dir()));

  FinishUdev();
  const std::vector<PortDevice> ports = List(roots);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].friendlyName, "FT232 Serial (UART) IC — ttyUSB0 (COM1)");
  EXPECT_EQ(fs::read_symlink(map_.link(1)), fs::path("/dev/serial/by-id") / kById);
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
  const auto waitFor = [&](size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return events.size() >= count; });
  };

  PlugIn(kFirst);
  ASSERT_TRUE(waitFor(1));
  Pull();
  ASSERT_TRUE(waitFor(2));
  PlugIn(kSecond);
  ASSERT_TRUE(waitFor(3));
  watcher.Stop();
  EXPECT_EQ(events, (std::vector<std::string>{"+COM1", "-COM1", "+COM1"}));
}

TEST_F(UdevPortsTest, PortsWatchLogsTheAdapterComingAndGoing) {
  setenv("NO_COLOR", "1", 1);
  testing::ChildProcess watch(testing::kCorvaneProgram, {"ports", "--watch", "--assign"});
  unsetenv("NO_COLOR");
  ASSERT_FALSE(watch.ReadUntil("\n", 1s)) << watch.output();  // nothing there at the start
  PlugIn(kFirst);
  EXPECT_TRUE(watch.ReadUntil("Добавлен порт: COM1\n", 10s)) << watch.output();
  Pull();
  EXPECT_TRUE(watch.ReadUntil("Удалён порт: COM1\n", 10s)) << watch.output();
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Wait(), 0);
}

}  // namespace
}  // namespace corvane
