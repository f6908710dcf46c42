// A simulated STM32 bootloader served on a pseudo-terminal from a thread of the
// test, linked as a COM port in a port map of the test's own.
#pragma once

#include <atomic>
#include <thread>

#include "sim/pty_board.h"
#include "sim/stm32_sim.h"
#include "support/temp_port_map.h"

namespace corvane::testing {

class Stm32SimOnPty {
 public:
  explicit Stm32SimOnPty(sim::Stm32SimConfig config, int portNumber = 0)
      : engine_(std::move(config)) {
    if (board_.Create()) port_ = board_.Register(portNumber);
    if (port_ != 0) thread_ = std::thread([this] { sim::ServeStm32Sim(board_, engine_, stop_); });
  }
  ~Stm32SimOnPty() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Stm32SimOnPty(const Stm32SimOnPty&) = delete;
  Stm32SimOnPty& operator=(const Stm32SimOnPty&) = delete;

  // The COM number of the simulated chip, 0 when it could not be set up.
  int port() const { return port_; }
  const sim::PtyBoard& board() const { return board_; }
  const sim::Stm32SimEngine& engine() const { return engine_; }

 private:
  TempPortMap map_;  // first in, last out: the board's link lives in it
  sim::PtyBoard board_;
  sim::Stm32SimEngine engine_;
  std::atomic<bool> stop_{false};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace corvane::testing
