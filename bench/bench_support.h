// What the benches against a simulated board share: a log window that keeps
// quiet but for errors, a port map of their own, the wire time their runs are
// measured against, and a paced STM32.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "job/programming_job.h"
#include "report/report.h"
#include "serial/serial_port.h"
#include "sim/pty_board.h"
#include "sim/stm32_sim.h"

namespace corvane::bench {

// Prints the log's errors.
class Quiet : public LogWindow, public ProgramPageWindow {
 public:
  void Log(const std::string& text, LogLevel level) override {
    if (level == LogLevel::Error) std::fprintf(stderr, "  %s\n", text.c_str());
  }
  void Progress(uint32_t, uint32_t) override {}
  void ProgDone(const ProgrammingJob&) override {}
};

// A temporary port map that CORVANE_PORTS_DIR points at, so that a bench never
// touches the user's; removed when the object goes.
class OwnPortMap {
 public:
  OwnPortMap() {
    std::string dir = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    dir_ = dir;
    setenv("CORVANE_PORTS_DIR", dir.c_str(), 1);
  }
  ~OwnPortMap() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  OwnPortMap(const OwnPortMap&) = delete;
  OwnPortMap& operator=(const OwnPortMap&) = delete;

  bool ok() const { return !dir_.empty(); }

 private:
  std::filesystem::path dir_;
};

// Bits a byte takes on the line: start, 8 data and stop bits, and with even
// parity (the STM32 bootloader's line).
inline constexpr double kBits8N1 = 10.0;
inline constexpr double kBits8E1 = 11.0;

// The time bytes take on a line at baud: what a run against a paced board is
// measured against, every byte it moved counted both ways.
inline double WireSeconds(size_t bytes, double bitsPerByte, uint32_t baud) {
  return static_cast<double>(bytes) * bitsPerByte / baud;
}

// Counts every byte a port moved, both ways, and the time our side took from
// the last bytes it read to the next it wrote: the host's own turnaround,
// whatever the board and the system's wake-ups add.
class ByteCount : public PortTrace {
 public:
  void Traffic(bool sent, const uint8_t*, size_t count) override {
    const auto now = std::chrono::steady_clock::now();
    if (sent && read_) {
      turnaround += now - *read_;
      ++turnarounds;
    }
    if (sent) {
      read_.reset();
    } else {
      read_ = now;
    }
    bytes += count;
  }
  double turnaroundSeconds() const { return std::chrono::duration<double>(turnaround).count(); }

  size_t bytes = 0;
  std::chrono::steady_clock::duration turnaround{0};
  size_t turnarounds = 0;

 private:
  std::optional<std::chrono::steady_clock::time_point> read_;
};

// A simulated STM32 served from a thread, its wire paced so that each byte
// takes 11 bit times at baud (the board counts 10 bits a byte).
struct PacedStm32 {
  PacedStm32(uint32_t baud, sim::Stm32SimConfig config) : engine(std::move(config)) {
    ok = board.Create() && board.Register() != 0;
    board.SetPacing(static_cast<uint32_t>(baud * kBits8N1 / kBits8E1));
    if (ok) server = std::thread([this] { sim::ServeStm32Sim(board, engine, stop); });
  }
  ~PacedStm32() {
    stop = true;
    if (server.joinable()) server.join();
  }
  PacedStm32(const PacedStm32&) = delete;
  PacedStm32& operator=(const PacedStm32&) = delete;

  sim::PtyBoard board;
  sim::Stm32SimEngine engine;
  std::atomic<bool> stop{false};
  std::thread server;
  bool ok = false;
};

}  // namespace corvane::bench
