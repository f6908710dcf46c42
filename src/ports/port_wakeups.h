// What wakes the watcher's thread, which each platform gives in its twin
// (port_watcher_linux.cpp, port_watcher_win32.cpp): the system's news of
// ports that came or went, the stop, and the rescan interval. The watch
// itself, the looks at the ports and their comparison, is port_watcher.cpp's.
#pragma once

#include <chrono>
#include <memory>

namespace corvane {

class PortWakeups {
 public:
  // Made on the starting thread before the first look at the ports, so that
  // no change after that look goes unnoticed.
  PortWakeups();
  ~PortWakeups();
  PortWakeups(const PortWakeups&) = delete;
  PortWakeups& operator=(const PortWakeups&) = delete;

  // False when the stop could not be set up: the watch cannot start.
  bool ok() const;
  // On the watcher's thread: waits for news, the stop or the interval. False
  // once the stop was asked for (or waiting failed): the thread then ends.
  bool Wait(std::chrono::milliseconds interval);
  // From any thread: makes Wait return false.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
