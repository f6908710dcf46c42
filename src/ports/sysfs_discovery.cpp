#include "ports/sysfs_discovery.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "ports/port_map.h"

namespace corvane {
namespace fs = std::filesystem;
namespace {

// Built-in UARTs are served by the "Serial" service, as on Windows.
constexpr const char* kBuiltInService = "Serial";
constexpr const char* kPtyService = "pty";
constexpr const char* kBuiltInName = "Последовательный порт";
constexpr const char* kUsbName = "Последовательный порт USB";
constexpr const char* kPtyName = "Псевдотерминал";
constexpr const char* kOtherName = "Последовательное устройство";

// A serial device the kernel lists and that is really there.
struct SysfsDevice {
  fs::path node;       // /dev/ttyUSB0
  fs::path canonical;  // the node with every link resolved
  std::string tty;     // ttyUSB0
  std::string name;    // what a person calls it, without the tty and the COM name
  std::optional<std::string> service;
};

// One COMn link of the port map.
struct MapLink {
  int number = 0;
  fs::path target;                         // as written in the link, made absolute
  std::optional<fs::path> canonical;       // absent when the target is gone
  std::optional<std::string> description;  // what its maker calls it
};

// Length of the well-formed UTF-8 sequence at text[at], 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Names come from the devices themselves: keep them to valid UTF-8 without
// control characters, so that no terminal or list takes them for commands.
std::string CleanName(std::string_view text) {
  constexpr size_t kMaxBytes = 256;
  std::string out;
  for (size_t at = 0; at < text.size() && out.size() < kMaxBytes;) {
    const size_t length = Utf8SequenceLength(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++at;
    } else if (lead < 0x20 || lead == 0x7F) {
      out += '?';
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

std::optional<fs::path> Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return result;
}

// The number of a link the port map names "COM<n>", n from 1, no leading zero.
int MapLinkNumber(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "COM") != 0 || name[3] == '0') return 0;
  int number = 0;
  const char* end = name.data() + name.size();
  const auto [last, ec] = std::from_chars(name.data() + 3, end, number);
  if (ec != std::errc{} || last != end || number < 1 ||
      number > static_cast<int>(kPortValueNumberMask))
    return 0;
  return number;
}

std::vector<MapLink> ReadPortMap(const fs::path& dir) {
  std::vector<MapLink> links;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const int number = MapLinkNumber(it->path().filename().string());
    if (number == 0) continue;
    std::error_code linkEc;
    fs::path target = fs::read_symlink(it->path(), linkEc);
    if (linkEc) continue;                      // not a link: not ours to interpret
    if (IsDeadPortLink(it->path())) continue;  // its maker ended: never back
    if (target.is_relative()) target = dir / target;
    // Resolved from the path the link holds, the same way the devices' own
    // paths are, so that the two compare equal also where the device trees
    // are redirected for this process (a udev testbed), which the kernel's
    // resolution of the link itself would not see.
    links.push_back(
        {number, target.lexically_normal(), Canonical(target), PortLinkDescription(it->path())});
  }
  std::sort(links.begin(), links.end(),
            [](const MapLink& a, const MapLink& b) { return a.number < b.number; });
  return links;
}

// The USB device a tty hangs under: the nearest directory up the device path
// that carries a vendor id.
std::optional<fs::path> UsbDeviceDir(const fs::path& deviceDir, const fs::path& sysRoot) {
  for (fs::path dir = deviceDir; dir.has_relative_path() && dir != sysRoot;
       dir = dir.parent_path()) {
    std::error_code ec;
    if (fs::exists(dir / "idVendor", ec)) return dir;
  }
  return std::nullopt;
}

// The model name udev's hardware database gives the device, where udevd runs
// and keeps its data; empty otherwise.
std::string UdevModelName(const fs::path& deviceDir) {
  udev* context = udev_new();
  if (context == nullptr) return {};
  std::string name;
  if (udev_device* device = udev_device_new_from_syspath(context, deviceDir.c_str())) {
    if (const char* model = udev_device_get_property_value(device, "ID_MODEL_FROM_DATABASE")) {
      name = CleanName(model);
    }
    udev_device_unref(device);
  }
  udev_unref(context);
  return name;
}

// Whether udevd has finished setting up the tty device: the time it did so
// is among the device's udev properties from then on.
bool UdevHasSetUp(const fs::path& classDir) {
  udev* context = udev_new();
  if (context == nullptr) return true;  // nothing to wait for that can be seen
  bool ready = true;
  if (udev_device* device = udev_device_new_from_syspath(context, classDir.c_str())) {
    ready = udev_device_get_property_value(device, "USEC_INITIALIZED") != nullptr;
    udev_device_unref(device);
  }
  udev_unref(context);
  return ready;
}

// The product string the device gives, else the model udev knows it by, else
// its maker's name.
std::string UsbName(const fs::path& usbDir, bool askUdev) {
  const std::string product = CleanName(ReadFirstLine(usbDir / "product"));
  if (!product.empty()) return product;
  if (askUdev) {
    if (std::string model = UdevModelName(usbDir); !model.empty()) return model;
  }
  const std::string maker = CleanName(ReadFirstLine(usbDir / "manufacturer"));
  return maker.empty() ? kUsbName : maker + " " + kUsbName;
}

std::optional<std::string> DriverName(const fs::path& deviceLink) {
  std::error_code ec;
  const fs::path driver = fs::read_symlink(deviceLink / "driver", ec);
  if (ec || driver.filename().empty()) return std::nullopt;
  return driver.filename().string();
}

// An exclusive lock on the port map folder while devices are being linked.
// Without the folder there is nothing to lock; the first link makes it.
class MapLock {
 public:
  explicit MapLock(const fs::path& dir)
      : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~MapLock() {
    if (fd_ >= 0) close(fd_);
  }
  MapLock(const MapLock&) = delete;
  MapLock& operator=(const MapLock&) = delete;

 private:
  int fd_;
};

enum class TtyKind { Virtual, Phantom, Present };

// Consoles, ptmx and the like have no device behind them. Serial-core UARTs
// report their chip type, and the kernel lists ports it never found with type
// 0 (PORT_UNKNOWN): those are the phantom ttyS ports.
TtyKind ClassifyTty(const fs::path& classDir) {
  std::error_code ec;
  if (!fs::exists(classDir / "device", ec)) return TtyKind::Virtual;
  if (!fs::exists(classDir / "type", ec)) return TtyKind::Present;
  const std::string type = ReadFirstLine(classDir / "type");
  return type.empty() || type == "0" ? TtyKind::Phantom : TtyKind::Present;
}

SysfsDevice DescribeTty(const fs::path& classDir, const fs::path& node, const fs::path& sysRoot,
                        bool askUdev) {
  SysfsDevice device;
  device.node = node;
  device.canonical = Canonical(node).value_or(node);
  device.tty = classDir.filename().string();
  std::error_code ec;
  if (fs::exists(classDir / "type", ec)) {
    device.service = kBuiltInService;
    device.name = kBuiltInName;
    return device;
  }
  device.service = DriverName(classDir / "device");
  const std::optional<fs::path> deviceDir = Canonical(classDir / "device");
  const std::optional<fs::path> usbDir =
      deviceDir ? UsbDeviceDir(*deviceDir, sysRoot) : std::nullopt;
  device.name = usbDir ? UsbName(*usbDir, askUdev) : kOtherName;
  return device;
}

class SysfsPortEnumerator : public PortEnumerator {
 public:
  // udev knows only the real tree.
  explicit SysfsPortEnumerator(SysfsRoots roots)
      : roots_(std::move(roots)), askUdev_(roots_.sys == "/sys") {}

  // A file-system error ends the enumeration as a failure, like any other.
  void SetAssignNumbers(bool assign) override { assignNumbers_ = assign; }

  bool Enumerate(bool presentOnly, std::vector<PortDevice>& out) override {
    try {
      return EnumerateOrThrow(presentOnly, out);
    } catch (const std::filesystem::filesystem_error&) {
      return false;
    }
  }

 private:
  bool EnumerateOrThrow(bool presentOnly, std::vector<PortDevice>& out) {
    const bool listed = ScanSysfs();
    const fs::path mapDir = PortMapDir();
    std::vector<MapLink> links = ReadPortMap(mapDir);
    if (assignNumbers_ && HasUnlinkedDevice(links)) {
      // Another program, or our own watcher, may be linking the same device
      // right now: one at a time, and each looks again once it holds the lock.
      const MapLock lock(mapDir);
      links = ReadPortMap(mapDir);
      if (LinkNewDevices(links)) links = ReadPortMap(mapDir);
    }
    for (const MapLink& link : links) {
      if (link.canonical && !IsPhantom(*link.canonical)) {
        out.push_back(PresentRecord(link));
      } else if (!presentOnly) {
        out.push_back(AbsentRecord(link));
      }
    }
    // Devices that could not be linked still show, without a COM name.
    for (const SysfsDevice& device : devices_) {
      if (!LinkedAt(links, device.canonical)) out.push_back(Record(device, 0));
    }
    return listed;
  }

  // Fills devices_ and phantoms_; false when the kernel's list cannot be read.
  bool ScanSysfs() {
    devices_.clear();
    phantoms_.clear();
    const fs::path classRoot = roots_.sys / "class" / "tty";
    std::error_code ec;
    const bool waitForUdev = askUdev_ && fs::exists(roots_.udevControl, ec);
    fs::directory_iterator it(classRoot, ec);
    if (ec) return false;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return false;
      const fs::path classDir = it->path();
      const fs::path node = roots_.dev / classDir.filename();
      std::error_code nodeEc;
      if (!fs::exists(node, nodeEc)) continue;
      switch (ClassifyTty(classDir)) {
        case TtyKind::Virtual:
          break;
        case TtyKind::Phantom:
          phantoms_.push_back(Canonical(node).value_or(node));
          break;
        case TtyKind::Present:
          // Until udevd is done, the by-id name may be missing and the
          // node may not be the users' yet; the next look finds it ready.
          if (waitForUdev && !UdevHasSetUp(classDir)) break;
          devices_.push_back(DescribeTty(classDir, node, roots_.sys, askUdev_));
          break;
      }
    }
    std::sort(devices_.begin(), devices_.end(),
              [](const SysfsDevice& a, const SysfsDevice& b) { return a.tty < b.tty; });
    return true;
  }

  bool HasUnlinkedDevice(const std::vector<MapLink>& links) const {
    return std::any_of(devices_.begin(), devices_.end(), [&](const SysfsDevice& device) {
      return LinkedAt(links, device.canonical) == nullptr;
    });
  }

  // Gives every device without a link the lowest free number, by its by-id
  // name where it has one. True when a link was made.
  bool LinkNewDevices(const std::vector<MapLink>& links) {
    const std::vector<std::pair<fs::path, fs::path>> byId = ReadByIdLinks();
    bool linked = false;
    for (const SysfsDevice& device : devices_) {
      if (LinkedAt(links, device.canonical)) continue;
      fs::path stable = device.node;
      for (const auto& [link, target] : byId) {
        if (target == device.canonical) {
          stable = link;
          break;
        }
      }
      if (RegisterPortDevice(stable) > 0) linked = true;
    }
    return linked;
  }

  // udev's stable names, /dev/serial/by-id/..., with the node each leads to.
  std::vector<std::pair<fs::path, fs::path>> ReadByIdLinks() const {
    std::vector<std::pair<fs::path, fs::path>> links;
    std::error_code ec;
    for (fs::directory_iterator it(roots_.dev / "serial" / "by-id", ec), end; !ec && it != end;
         it.increment(ec)) {
      if (const std::optional<fs::path> target = Canonical(it->path())) {
        links.emplace_back(it->path(), *target);
      }
    }
    std::sort(links.begin(), links.end());
    return links;
  }

  static const MapLink* LinkedAt(const std::vector<MapLink>& links, const fs::path& canonical) {
    for (const MapLink& link : links) {
      if (link.canonical == canonical) return &link;
    }
    return nullptr;
  }

  bool IsPhantom(const fs::path& canonical) const {
    return std::find(phantoms_.begin(), phantoms_.end(), canonical) != phantoms_.end();
  }

  PortDevice PresentRecord(const MapLink& link) const {
    for (const SysfsDevice& device : devices_) {
      if (device.canonical == *link.canonical) return Record(device, link.number);
    }
    // Not a device the kernel lists as a serial port: a pseudo-terminal (a
    // simulated board) or whatever else the user linked.
    SysfsDevice other;
    other.node = *link.canonical;
    const fs::path underDev = link.canonical->lexically_relative(DevRoot());
    const bool pty = !underDev.empty() && *underDev.begin() == "pts";
    other.tty = pty ? underDev.generic_string() : link.canonical->filename().string();
    other.name = link.description ? CleanName(*link.description) : pty ? kPtyName : kOtherName;
    if (pty) other.service = kPtyService;
    return Record(other, link.number);
  }

  static PortDevice AbsentRecord(const MapLink& link) {
    PortDevice record;
    record.portName = "COM" + std::to_string(link.number);
    record.friendlyName = CleanName(link.target.string()) + " (" + *record.portName + ")";
    record.devicePath = link.target.string();
    return record;
  }

  static PortDevice Record(const SysfsDevice& device, int number) {
    PortDevice record;
    record.service = device.service;
    record.devicePath = device.node.string();
    std::string text = device.name + " — " + CleanName(device.tty);
    if (number > 0) {
      record.portName = "COM" + std::to_string(number);
      text += " (" + *record.portName + ")";
    }
    record.friendlyName = std::move(text);
    return record;
  }

  fs::path DevRoot() const { return Canonical(roots_.dev).value_or(roots_.dev); }

  SysfsRoots roots_;
  bool askUdev_;
  bool assignNumbers_ = true;
  std::vector<SysfsDevice> devices_;
  std::vector<fs::path> phantoms_;
};

}  // namespace

std::unique_ptr<PortEnumerator> MakeSysfsPortEnumerator(const SysfsRoots& roots) {
  return std::make_unique<SysfsPortEnumerator>(roots);
}

std::unique_ptr<PortEnumerator> MakeSystemPortEnumerator() {
  return MakeSysfsPortEnumerator(SysfsRoots{});
}

}  // namespace corvane
