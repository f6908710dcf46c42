// The watcher of either platform against a source of its own: what the
// periodic rescan reports when ports come, go, or change their device.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ports/port_watcher.h"
#include "support/wait_for.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

class ChangingSource : public PortEnumerator {
 public:
  bool Enumerate(bool, std::vector<PortDevice>& out) override {
    const std::lock_guard lock(mutex_);
    out.insert(out.end(), ports_.begin(), ports_.end());
    return true;
  }
  void Set(std::vector<PortDevice> ports) {
    const std::lock_guard lock(mutex_);
    ports_ = std::move(ports);
  }

 private:
  std::mutex mutex_;
  std::vector<PortDevice> ports_;
};

PortDevice Port(const std::string& name, const std::string& device) {
  return PortDevice{name + " port", std::nullopt, name, device};
}

class Events {
 public:
  void Add(bool arrived, const std::string& name) {
    const std::lock_guard lock(mutex_);
    events_.push_back((arrived ? "+" : "-") + name);
    changed_.notify_all();
  }
  // The events once there are `count` of them, or what came within the limit
  // (a rescan under Wine on a busy machine can take many seconds).
  std::vector<std::string> Wait(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, testing::kWaitLimit, [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

TEST(PortWatcherRescan, ReportsArrivalsRemovalsAndAPortThatChangedItsDevice) {
  auto owned = std::make_unique<ChangingSource>();
  ChangingSource& source = *owned;
  source.Set({Port("COM3", "dev-a")});
  Events events;
  PortWatcher watcher(std::move(owned));
  ASSERT_TRUE(
      watcher.Start([&](bool arrived, const std::string& name) { events.Add(arrived, name); }));

  source.Set({Port("COM3", "dev-a"), Port("COM7", "dev-b")});
  EXPECT_EQ(events.Wait(1), (std::vector<std::string>{"+COM7"}));
  source.Set({Port("COM7", "dev-c")});
  EXPECT_EQ(events.Wait(4), (std::vector<std::string>{"+COM7", "-COM3", "-COM7", "+COM7"}));
  watcher.Stop();
}

}  // namespace
}  // namespace corvane
