// A USB serial adapter in a umockdev testbed: sysfs, udev's properties and
// by-id link, and the uevents of its plugging in and pulling out, as the
// processes run through umockdev-wrapper see them. Include it before any Qt
// header: glib's headers use names Qt takes as keywords.
#pragma once

#include <stdlib.h>
#include <umockdev.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace corvane::testing {

// The adapter's stable name: the same in every USB socket.
inline constexpr const char* kAdapterById = "usb-FTDI_FT232R_A1-if00-port0";
// The name udev's hardware database gives it; it has no product string.
inline constexpr const char* kAdapterModel = "FT232 Serial (UART) IC";

// Where the adapter is plugged in, and the tty the kernel gives it there.
struct UsbSocket {
  const char* usb;  // "1-1"
  const char* tty;  // "ttyUSB0"
  const char* dev;  // its device number, "188:0"
};
inline constexpr UsbSocket kFirstSocket{"1-1", "ttyUSB0", "188:0"};
inline constexpr UsbSocket kSecondSocket{"1-2", "ttyUSB1", "188:1"};

class UsbSerialTestbed {
 public:
  // Whether this process runs under umockdev-wrapper; without it the testbed
  // would not be what the code under test sees.
  static bool Available() {
    const char* preload = getenv("LD_PRELOAD");
    return preload != nullptr && std::string(preload).find("umockdev") != std::string::npos;
  }

  UsbSerialTestbed() : testbed_(umockdev_testbed_new()) {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
  }
  ~UsbSerialTestbed() { g_object_unref(testbed_); }
  UsbSerialTestbed(const UsbSerialTestbed&) = delete;
  UsbSerialTestbed& operator=(const UsbSerialTestbed&) = delete;

  // The adapter as the kernel and udev show it. Without udevDone only the
  // kernel's part is there yet (see FinishUdev), and no uevent is sent.
  void PlugIn(const UsbSocket& socket, bool udevDone = true) {
    gchar* usb = umockdev_testbed_add_device(testbed_, "usb", socket.usb, nullptr,
                                             // attributes
                                             "idVendor", "0403", "idProduct", "6001",
                                             "manufacturer", "FTDI", "serial", "A1", nullptr,
                                             // properties
                                             "ID_MODEL_FROM_DATABASE", kAdapterModel, nullptr);
    const std::string ifaceName = std::string(socket.usb) + ":1.0";
    gchar* iface =
        umockdev_testbed_add_device(testbed_, "usb", ifaceName.c_str(), usb, nullptr, nullptr);
    gchar* port =
        umockdev_testbed_add_device(testbed_, "usb-serial", socket.tty, iface, nullptr, nullptr);
    const std::string devName = std::string("/dev/") + socket.tty;
    gchar* tty = umockdev_testbed_add_device(testbed_, "tty", socket.tty, port, "dev", socket.dev,
                                             nullptr, "DEVNAME", devName.c_str(), nullptr);

    // What the kernel makes besides, where the testbed does not: the port's
    // driver, the node, and last the tty's link to its port, which makes it a
    // present device at once for a look running now.
    const std::filesystem::path portDir = Under(port);
    const std::filesystem::path driver = root_ / "sys/bus/usb-serial/drivers/ftdi_sio";
    std::filesystem::create_directories(driver);
    std::filesystem::create_directory_symlink(driver, portDir / "driver");
    if (!std::filesystem::exists(Under(devName))) std::ofstream(Under(devName)).put('\n');
    plugged_ = {socket, usb, tty};
    for (gchar* path : {usb, iface, port, tty})
      g_free(path);
    if (udevDone) FinishUdev();
    std::filesystem::create_directory_symlink(portDir, Under(plugged_.tty) / "device");
    if (udevDone) umockdev_testbed_uevent(testbed_, plugged_.tty.c_str(), "add");
  }

  // udevd's part: the by-id link, and the time it finished among the
  // device's properties.
  void FinishUdev() {
    const std::string byId = std::string("/dev/serial/by-id/") + kAdapterById;
    std::filesystem::create_directories(root_ / "dev/serial/by-id");
    std::filesystem::create_symlink(std::string("../../") + plugged_.socket.tty, Under(byId));
    umockdev_testbed_set_property(testbed_, plugged_.tty.c_str(), "DEVLINKS", byId.c_str());
    umockdev_testbed_set_property(testbed_, plugged_.tty.c_str(), "USEC_INITIALIZED", "1");
  }

  // Pulls the adapter out: first it stops being a present device, then the
  // rest goes.
  void Pull() {
    std::filesystem::remove(Under(plugged_.tty) / "device");
    std::filesystem::remove(Under("/dev/serial/by-id") / kAdapterById);
    std::filesystem::remove(Under("/dev") / plugged_.socket.tty);
    umockdev_testbed_uevent(testbed_, plugged_.tty.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, plugged_.usb.c_str());
    // The links to the devices, which the testbed leaves.
    for (const std::filesystem::path& link :
         {root_ / "sys/bus/usb/devices" / plugged_.socket.usb,
          root_ / "sys/bus/usb/devices" / (std::string(plugged_.socket.usb) + ":1.0"),
          root_ / "sys/bus/usb-serial/devices" / plugged_.socket.tty,
          root_ / "sys/class/tty" / plugged_.socket.tty}) {
      std::error_code ec;
      std::filesystem::remove(link, ec);
    }
  }

 private:
  std::filesystem::path Under(const std::string& path) const {
    return root_ / std::filesystem::path(path).relative_path();
  }

  UMockdevTestbed* testbed_;
  std::filesystem::path root_;
  struct {
    UsbSocket socket;
    std::string usb, tty;  // sysfs paths
  } plugged_;
};

}  // namespace corvane::testing
