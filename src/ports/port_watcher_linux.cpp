// The hot-plug watch on Linux: a udev monitor where udevd runs, the port map
// folder through inotify, and an eventfd for the stop.
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "ports/port_map.h"
#include "ports/port_wakeups.h"

namespace corvane {
namespace {

constexpr uint32_t kMapDirEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The udev monitor of tty devices. Where no udevd runs to feed it, it stays
// quiet and the rescan finds the changes.
class UdevMonitor {
 public:
  UdevMonitor() {
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      monitor_ = udev_monitor_unref(monitor_);
    }
  }
  ~UdevMonitor() {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
  }
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  int fd() const { return monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1; }
  void Drain() {
    if (monitor_ == nullptr) return;
    while (udev_device* device = udev_monitor_receive_device(monitor_))
      udev_device_unref(device);
  }

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

}  // namespace

struct PortWakeups::Impl {
  Fd stop{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  Fd inotify{inotify_init1(IN_CLOEXEC | IN_NONBLOCK)};
  int mapWatch = -1;
  UdevMonitor udev;

  // The folder may appear only when the first port is linked: keep trying.
  void WatchPortMap() {
    if (mapWatch >= 0 || inotify.get() < 0) return;
    mapWatch = inotify_add_watch(inotify.get(), PortMapDir().c_str(), kMapDirEvents);
  }

  void DrainInotify() {
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
      const ssize_t got = read(inotify.get(), buffer.data(), buffer.size());
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if ((event->mask & IN_IGNORED) != 0 && event->wd == mapWatch) mapWatch = -1;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
};

PortWakeups::PortWakeups() : impl_(std::make_unique<Impl>()) {
  impl_->WatchPortMap();
}

PortWakeups::~PortWakeups() = default;

bool PortWakeups::ok() const {
  return impl_->stop.get() >= 0;
}

bool PortWakeups::Wait(std::chrono::milliseconds interval) {
  impl_->WatchPortMap();
  std::array<pollfd, 3> fds{{{impl_->stop.get(), POLLIN, 0},
                             {impl_->inotify.get(), POLLIN, 0},
                             {impl_->udev.fd(), POLLIN, 0}}};
  const int ready = poll(fds.data(), fds.size(), static_cast<int>(interval.count()));
  if (ready < 0 && errno != EINTR) return false;
  if ((fds[0].revents & POLLIN) != 0) return false;
  if ((fds[1].revents & POLLIN) != 0) impl_->DrainInotify();
  if ((fds[2].revents & POLLIN) != 0) impl_->udev.Drain();
  return true;
}

void PortWakeups::Stop() {
  const uint64_t one = 1;
  // The eventfd counter cannot overflow from a single write; the result needs no check.
  [[maybe_unused]] const ssize_t written = write(impl_->stop.get(), &one, sizeof one);
}

}  // namespace corvane
