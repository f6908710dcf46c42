// A simulated V20 board console served on a pseudo-terminal from a thread of
// the test, linked as a COM port in the port map in use; it keeps what it
// received, for the test to read once it has stopped.
#pragma once

#include <atomic>
#include <thread>

#include "sim/pty_board.h"
#include "sim/v20_sim.h"

namespace corvane::testing {

class V20SimOnPty {
 public:
  explicit V20SimOnPty(sim::V20SimFaults faults = {}) : engine_(faults) {
    if (!pty_.Create()) return;
    portNumber_ = pty_.Register();
    thread_ = std::thread([this] { sim::ServeV20Sim(pty_, engine_, stop_); });
  }
  ~V20SimOnPty() { Stop(); }
  V20SimOnPty(const V20SimOnPty&) = delete;
  V20SimOnPty& operator=(const V20SimOnPty&) = delete;

  int portNumber() const { return portNumber_; }
  // Stops serving; the record may be read from then on.
  const sim::V20SimRecord& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return engine_.record();
  }

 private:
  sim::PtyBoard pty_;
  sim::V20SimEngine engine_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  int portNumber_ = 0;
};

}  // namespace corvane::testing
