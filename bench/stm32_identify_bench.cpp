// Runs the STM32 identification run (sync, Get, Get Version, Get ID and a
// 256-byte test read) against the simulated bootloader, which takes the wire
// time of every byte both ways at the baud rate. Prints the wall time of each
// run, the wire-time bound (all bytes both ways x 10 bits / baud) and their ratio.
//
// Then the same on a chip an earlier session left listening, beside Debian's
// stm32flash on such a chip.
//
//   stm32_identify_bench [BAUD [RUNS]]   (default 57600 and 5; baud 0 runs unpaced)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_support.h"
#include "ports/port_names.h"
#include "sim/pty_board.h"
#include "sim/stm32_sim.h"
#include "stm32/stm32_program.h"

namespace {

using namespace corvane;
using bench::Quiet;

// Bytes of one run: the host sends sync, four command frames, an address frame
// and a count; the chip answers with ACKs, the Get list of 11 codes, the
// version, the ID and 256 data bytes.
constexpr double kWireBytes = (1 + 2 + 2 + 2 + 2 + 5 + 2) + (1 + 15 + 5 + 5 + 1 + 1 + 1 + 256);

// One identification run on a fresh chip served from a thread, or on one an
// earlier session left listening; its wall time in seconds, or -1 on failure.
// With stm32flash, that tool's identification instead of ours.
double IdentifyOnce(uint32_t baud, bool listening, bool stm32flash) {
  sim::PtyBoard board;
  if (!board.Create() || board.Register() == 0) return -1;
  board.SetPacing(baud);
  sim::Stm32SimConfig config;
  config.listening = listening;
  sim::Stm32SimEngine engine(config);
  std::atomic<bool> stop{false};
  std::thread server([&] { sim::ServeStm32Sim(board, engine, stop); });

  const auto start = std::chrono::steady_clock::now();
  bool succeeded = false;
  if (stm32flash) {
    const std::string command = "stm32flash -m 8n1 -b " + std::to_string(baud == 0 ? 57600 : baud) +
                                " " + board.slavePath().string() + " >/dev/null 2>&1";
    succeeded = std::system(command.c_str()) == 0;
  } else {
    Quiet quiet;
    ProgrammingJob job;
    job.logWindow = &quiet;
    job.pageWindow = &quiet;
    job.portNumber = board.portNumber();
    job.portDevice = ResolvePort(job.portNumber).device;
    job.baudRate = static_cast<int32_t>(baud == 0 ? 57600 : baud);
    succeeded = Stm32Program(job, ByteImage()) == Verdict::Succeeded;
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  server.join();
  return succeeded ? took : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t baud = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 57600;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;

  const bench::OwnPortMap map;
  if (!map.ok()) return 1;

  const double bound = baud == 0 ? 0.0 : kWireBytes * 10.0 / baud;
  std::printf("STM32 identification run, %u baud, wire-time bound %.1f ms\n", baud, bound * 1e3);
  int status = 0;
  for (int run = 1; run <= runs; ++run) {
    const double took = IdentifyOnce(baud, false, false);
    if (took < 0) {
      std::printf("  run %d: FAILED\n", run);
      status = 1;
      continue;
    }
    std::printf("  run %d: ok %.1f ms", run, took * 1e3);
    if (bound > 0) std::printf(" (%.2fx the wire time)", took / bound);
    std::printf("\n");
  }

  // A chip an earlier session left in its bootloader takes the sync byte as
  // half a command: how long each tool takes to reach it, beside stm32flash.
  const bool peer = std::system("command -v stm32flash >/dev/null 2>&1") == 0;
  std::printf("A chip left listening by an earlier session%s\n",
              peer ? ", beside stm32flash" : " (stm32flash is not installed)");
  for (int run = 1; run <= runs; ++run) {
    const double ours = IdentifyOnce(baud, true, false);
    if (ours < 0) status = 1;
    std::printf("  run %d: corvane %s %.1f ms", run, ours < 0 ? "FAILED" : "ok", ours * 1e3);
    if (peer) {
      const double theirs = IdentifyOnce(baud, true, true);
      std::printf(", stm32flash %s %.1f ms", theirs < 0 ? "FAILED" : "ok", theirs * 1e3);
    }
    std::printf("\n");
  }
  return status;
}
