// Follows ports that arrive or leave while the program runs: a udev monitor
// where udevd runs, the port map folder through inotify, and a rescan every
// second for whatever neither reports (a link to a pty whose board went away).
// Each change is reported by the port's COM name ("COM5", "COM12"), or by its
// device path while it has none (a source that assigns no numbers).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ports/port_list.h"

namespace corvane {

class PortWatcher {
 public:
  // arrived is false for a removal. Runs on the watcher's own thread: callers
  // hand the news to their own thread (QMetaObject::invokeMethod in the UI).
  using Callback = std::function<void(bool arrived, const std::string& comName)>;

  // How often the ports are looked at again without being told of a change.
  static constexpr std::chrono::milliseconds kRescanInterval{1000};

  PortWatcher();  // watches the system's ports (MakeSystemPortEnumerator)
  // A longer rescanInterval lets a test see what the notifications alone report.
  explicit PortWatcher(std::unique_ptr<PortEnumerator> source,
                       std::chrono::milliseconds rescanInterval = kRescanInterval);
  ~PortWatcher();  // stops
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

  // Takes the present ports as the starting point (they are not reported) and
  // starts the thread. False when already started or the thread could not start.
  bool Start(Callback callback);
  // Stops and joins the thread; no callback runs after it returns. Must not be
  // called from the callback.
  void Stop();

 private:
  struct State;
  std::unique_ptr<PortEnumerator> source_;
  std::chrono::milliseconds rescanInterval_;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace corvane
