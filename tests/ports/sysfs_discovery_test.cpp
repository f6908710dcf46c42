#include "ports/sysfs_discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A small machine: sysfs and /dev trees as the kernel and udev lay them out,
// with plain files for device nodes, and a port map of its own.
class SysfsDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    roots_.sys = root_.path() / "sys";
    roots_.dev = root_.path() / "dev";
    mapDir_ = root_.path() / "ports";
    setenv("CORVANE_PORTS_DIR", mapDir_.c_str(), 1);
    fs::create_directories(roots_.sys / "class" / "tty");
    fs::create_directories(roots_.dev / "serial" / "by-id");
    fs::create_directories(roots_.dev / "pts");
    fs::create_directories(mapDir_);
  }
  void TearDown() override { unsetenv("CORVANE_PORTS_DIR"); }

  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }

  // A tty whose device hangs under a USB device (usbDir below sys/devices).
  void AddUsbTty(const std::string& tty, const std::string& usbDir, const std::string& driver,
                 const std::string& product, const std::string& maker = "") {
    const fs::path usb = roots_.sys / "devices" / usbDir;
    Write(usb / "idVendor", "0403");
    if (!product.empty()) Write(usb / "product", product);
    if (!maker.empty()) Write(usb / "manufacturer", maker);
    const fs::path iface = usb / (usbDir + ":1.0");
    const fs::path driverDir = roots_.sys / "bus" / "usb" / "drivers" / driver;
    fs::create_directories(iface);
    fs::create_directories(driverDir);
    if (!fs::exists(iface / "driver")) fs::create_directory_symlink(driverDir, iface / "driver");
    AddClassEntry(tty, iface);
    Write(roots_.dev / tty, "");
  }

  // A serial-core UART; type 0 is a port the kernel lists but never found.
  void AddUart(const std::string& tty, int type) {
    const fs::path device = roots_.sys / "devices" / "platform" / "serial8250" / tty;
    fs::create_directories(device);
    AddClassEntry(tty, device);
    Write(roots_.sys / "class" / "tty" / tty / "type", std::to_string(type));
    Write(roots_.dev / tty, "");
  }

  void AddClassEntry(const std::string& tty, const fs::path& device) {
    const fs::path dir = roots_.sys / "class" / "tty" / tty;
    fs::create_directories(dir);
    fs::create_directory_symlink(device, dir / "device");
  }

  void Unplug(const std::string& tty) {
    fs::remove_all(roots_.sys / "class" / "tty" / tty);
    fs::remove(roots_.dev / tty);
  }

  void LinkById(const std::string& name, const std::string& tty) {
    const fs::path link = roots_.dev / "serial" / "by-id" / name;
    fs::remove(link);
    fs::create_symlink("../../" + tty, link);
  }

  void MapLink(int number, const fs::path& target) {
    fs::create_symlink(target, mapDir_ / ("COM" + std::to_string(number)));
  }

  fs::path MapTarget(int number) {
    return fs::read_symlink(mapDir_ / ("COM" + std::to_string(number)));
  }

  struct Row {
    std::string portName, friendlyName, service, devicePath;
    bool operator==(const Row&) const = default;
    friend void PrintTo(const Row& r, std::ostream* os) {
      *os << r.portName << " | " << r.friendlyName << " | " << r.service << " | " << r.devicePath;
    }
  };
  std::vector<Row> Discover(bool presentOnly = true, bool* ok = nullptr) {
    std::vector<PortDevice> devices;
    const bool result = MakeSysfsPortEnumerator(roots_)->Enumerate(presentOnly, devices);
    if (ok != nullptr) *ok = result;
    std::vector<Row> rows;
    for (const PortDevice& d : devices) {
      rows.push_back({d.portName.value_or("-"), d.friendlyName.value_or("-"),
                      d.service.value_or("-"), d.devicePath});
    }
    return rows;
  }

  testing::TempDir root_{"corvane-discovery"};
  SysfsRoots roots_;
  fs::path mapDir_;
};

TEST_F(SysfsDiscoveryTest, ListsPresentDevicesAndLinksThemUnderTheLowestFreeNumbers) {
  AddUsbTty("ttyUSB0", "1-1", "ftdi_sio", "FT232R USB UART");
  LinkById("usb-FTDI_FT232R_USB_UART_A1-if00-port0", "ttyUSB0");
  AddUsbTty("ttyACM0", "1-2", "cdc_acm", "", "Acme");
  AddUart("ttyS0", 4);
  AddUart("ttyS1", 0);  // phantom
  Write(roots_.dev / "tty0", "");
  fs::create_directories(roots_.sys / "class" / "tty" / "tty0");  // no device: a console
  AddUsbTty("ttyUSB7", "1-3", "pl2303", "USB-Serial Controller");
  fs::remove(roots_.dev / "ttyUSB7");  // listed by the kernel, no node
  Write(roots_.dev / "pts" / "3", "");
  MapLink(2, roots_.dev / "pts" / "3");   // made by hand: a simulated board
  MapLink(5, roots_.dev / "gone");        // a device that is not plugged in
  MapLink(6, roots_.dev / "ttyS1");       // made by hand to a phantom port
  Write(mapDir_ / "COM8", "not a link");  // not ours to read
  MapLink(0, roots_.dev / "ttyS0");       // COM0 is no port

  bool ok = false;
  const std::vector<Row> expected = {
      {"COM1", "Acme Последовательный порт USB — ttyACM0 (COM1)", "cdc_acm",
       (roots_.dev / "ttyACM0").string()},
      {"COM2", "Псевдотерминал — pts/3 (COM2)", "pty", (roots_.dev / "pts" / "3").string()},
      {"COM3", "Последовательный порт — ttyS0 (COM3)", "Serial", (roots_.dev / "ttyS0").string()},
      {"COM4", "FT232R USB UART — ttyUSB0 (COM4)", "ftdi_sio", (roots_.dev / "ttyUSB0").string()},
  };
  EXPECT_EQ(Discover(true, &ok), expected);
  EXPECT_TRUE(ok);
  EXPECT_EQ(MapTarget(1), roots_.dev / "ttyACM0");
  EXPECT_EQ(MapTarget(3), roots_.dev / "ttyS0");
  EXPECT_EQ(MapTarget(4),
            roots_.dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A1-if00-port0");

  // Listing again changes nothing; the absent ports show when asked for.
  EXPECT_EQ(Discover(), expected);
  const std::vector<Row> all = Discover(false);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[4], (Row{"COM5", (roots_.dev / "gone").string() + " (COM5)", "-",
                         (roots_.dev / "gone").string()}));
  EXPECT_EQ(all[5].portName, "COM6");
}

TEST_F(SysfsDiscoveryTest, ADeviceKeepsItsNumberWhenPluggedInAgain) {
  AddUsbTty("ttyUSB0", "1-1", "ftdi_sio", "FT232R USB UART");
  LinkById("usb-FTDI_A1", "ttyUSB0");
  AddUsbTty("ttyUSB1", "1-2", "cp210x", "CP2102 USB to UART Bridge Controller");
  LinkById("usb-Silicon_Labs_B2", "ttyUSB1");
  ASSERT_EQ(Discover().size(), 2u);

  // The first adapter is pulled; a third one comes while it is away and must
  // not take its number.
  Unplug("ttyUSB0");
  fs::remove(roots_.dev / "serial" / "by-id" / "usb-FTDI_A1");
  AddUsbTty("ttyUSB2", "1-3", "ch341", "USB Serial");
  std::vector<Row> rows = Discover();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].friendlyName, "CP2102 USB to UART Bridge Controller — ttyUSB1 (COM2)");
  EXPECT_EQ(rows[1].friendlyName, "USB Serial — ttyUSB2 (COM3)");

  // Back under another tty name: the by-id link still finds COM1.
  AddUsbTty("ttyUSB3", "1-1", "ftdi_sio", "FT232R USB UART");
  LinkById("usb-FTDI_A1", "ttyUSB3");
  rows = Discover();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Row{"COM1", "FT232R USB UART — ttyUSB3 (COM1)", "ftdi_sio",
                          (roots_.dev / "ttyUSB3").string()}));
}

// `corvane ports` only looks: a new device is listed without a number and the
// map stays as it was, until a source that assigns numbers lists it.
TEST_F(SysfsDiscoveryTest, AssignsNoNumbersWhenOnlyLooking) {
  AddUsbTty("ttyUSB0", "1-1", "ftdi_sio", "FT232R USB UART");
  std::unique_ptr<PortEnumerator> looker = MakeSysfsPortEnumerator(roots_);
  looker->SetAssignNumbers(false);
  std::vector<PortDevice> devices;
  ASSERT_TRUE(looker->Enumerate(true, devices));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_FALSE(devices[0].portName);
  EXPECT_EQ(devices[0].friendlyName, "FT232R USB UART — ttyUSB0");
  EXPECT_TRUE(fs::is_empty(mapDir_));
  EXPECT_EQ(Discover().at(0).portName, "COM1");
}

TEST_F(SysfsDiscoveryTest, KeepsAHandMadeLinkToADevice) {
  AddUart("ttyS0", 4);
  MapLink(9, roots_.dev / "ttyS0");
  const std::vector<Row> rows = Discover();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].friendlyName, "Последовательный порт — ttyS0 (COM9)");
  EXPECT_FALSE(fs::exists(fs::symlink_status(mapDir_ / "COM1")));
}

// The watcher and the port lists enumerate at the same time, and so may two
// programs: a new device must still end up under one number only.
TEST_F(SysfsDiscoveryTest, LinksEachNewDeviceOnceWhenListedConcurrently) {
  constexpr int kDevices = 6;
  for (int round = 0; round < 10; ++round) {
    fs::remove_all(mapDir_);
    fs::create_directories(mapDir_);
    for (int i = 0; i < kDevices; ++i) {
      const std::string tty = "ttyUSB" + std::to_string(round * kDevices + i);
      AddUsbTty(tty, "1-" + std::to_string(round * kDevices + i + 1), "ftdi_sio", "FT232R");
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([this] { Discover(); });
    for (std::thread& thread : threads)
      thread.join();
    const size_t links = static_cast<size_t>(
        std::distance(fs::directory_iterator(mapDir_), fs::directory_iterator{}));
    ASSERT_EQ(links, static_cast<size_t>((round + 1) * kDevices)) << "round " << round;
  }
}

TEST_F(SysfsDiscoveryTest, CleansTheNamesDevicesGive) {
  struct Case {
    const char* product;
    const char* shown;
  };
  const Case cases[] = {
      {"Evil\x1b]0;title\x07", "Evil?]0;title?"}, {"A\xff\xfe B", "A\uFFFD\uFFFD B"},
      {"caf\xc3\xa9 \xc3", "caf\u00e9 \uFFFD"},  // cut in the middle of a character
      {"\xed\xa0\x80x", "\uFFFD\uFFFD\uFFFDx"},  // a surrogate is not UTF-8
      {"\xe0\x80\xafx", "\uFFFD\uFFFD\uFFFDx"},  // nor an overlong form
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    AddUsbTty("ttyUSB" + std::to_string(i), "1-" + std::to_string(i + 1), "ftdi_sio",
              cases[i].product);
  }
  const std::vector<Row> rows = Discover();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i].friendlyName, std::string(cases[i].shown) + " — ttyUSB" + std::to_string(i) +
                                        " (COM" + std::to_string(i + 1) + ")");
  }
}

TEST_F(SysfsDiscoveryTest, FailsWithoutTheKernelsListButStillReadsThePortMap) {
  fs::remove_all(roots_.sys);
  Write(roots_.dev / "pts" / "4", "");
  MapLink(3, roots_.dev / "pts" / "4");
  bool ok = true;
  const std::vector<Row> rows = Discover(true, &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].portName, "COM3");
}

}  // namespace
}  // namespace corvane
