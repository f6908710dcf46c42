// What the watcher twins share: the thread, and the looks at the ports
// compared each time something woke it (port_wakeups.h says what does).
#include "ports/port_watcher.h"

#include <map>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "ports/port_wakeups.h"

namespace corvane {
namespace {

// COM name (the device path of a port without one) -> device path of every
// present port.
using PortSnapshot = std::map<std::string, std::string>;

// Nothing when the source ran out of memory; a rescan is tried again soon.
std::optional<PortSnapshot> TakePortSnapshot(PortEnumerator& source) {
  std::vector<PortDevice> devices;
  try {
    source.Enumerate(true, devices);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  PortSnapshot snapshot;
  for (const PortDevice& device : devices) {
    if (device.portName) {
      snapshot[*device.portName] = device.devicePath;
    } else if (!device.devicePath.empty()) {
      snapshot[device.devicePath] = device.devicePath;  // no number (yet)
    }
  }
  return snapshot;
}

// Reports what left, then what came; a COM name that now leads to another
// device is both.
void ReportPortChanges(const PortSnapshot& before, const PortSnapshot& now,
                       const PortWatcher::Callback& callback) {
  for (const auto& [name, path] : before) {
    const auto it = now.find(name);
    if (it == now.end() || it->second != path) callback(false, name);
  }
  for (const auto& [name, path] : now) {
    const auto it = before.find(name);
    if (it == before.end() || it->second != path) callback(true, name);
  }
}

}  // namespace

struct PortWatcher::State {
  Callback callback;
  PortWakeups wakeups;
  PortSnapshot present;

  void Run(PortEnumerator& source, std::chrono::milliseconds interval) {
    while (wakeups.Wait(interval)) {
      if (std::optional<PortSnapshot> now = TakePortSnapshot(source)) {
        ReportPortChanges(present, *now, callback);
        present = std::move(*now);
      }
    }
  }
};

PortWatcher::PortWatcher() : PortWatcher(MakeSystemPortEnumerator()) {}

PortWatcher::PortWatcher(std::unique_ptr<PortEnumerator> source,
                         std::chrono::milliseconds rescanInterval)
    : source_(std::move(source)), rescanInterval_(rescanInterval) {}

PortWatcher::~PortWatcher() {
  Stop();
}

bool PortWatcher::Start(Callback callback) {
  if (thread_.joinable() || !source_ || !callback) return false;
  auto state = std::make_unique<State>();
  if (!state->wakeups.ok()) return false;
  state->callback = std::move(callback);
  state->present = TakePortSnapshot(*source_).value_or(PortSnapshot{});

  State* watched = state.get();
  PortEnumerator* source = source_.get();
  try {
    thread_ = std::thread(
        [watched, source, interval = rescanInterval_] { watched->Run(*source, interval); });
  } catch (const std::system_error&) {
    return false;
  }
  state_ = std::move(state);
  return true;
}

void PortWatcher::Stop() {
  if (!thread_.joinable()) return;
  state_->wakeups.Stop();
  thread_.join();
  state_.reset();
}

}  // namespace corvane
