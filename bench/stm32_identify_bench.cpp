// Runs the STM32 identification run (sync, Get, Get Version, Get ID and a
// 256-byte test read) against the simulated bootloader, which takes the wire
// time of every byte both ways at the baud rate. Prints the wall time of each
// run, the wire-time bound (all bytes both ways x 10 bits / baud) and their ratio.
//
//   stm32_identify_bench [BAUD [RUNS]]   (default 57600 and 5; baud 0 runs unpaced)
#include <atomic>
#include <chrono>
#include <cstdio>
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
    // A freshly reset chip each time: one still listening from the last run
    // would leave the first sync byte unanswered for a whole read time-out.
    sim::PtyBoard board;
    if (!board.Create() || board.Register() == 0) return 1;
    board.SetPacing(baud);
    sim::Stm32SimEngine engine({});
    std::atomic<bool> stop{false};
    std::thread server([&] { sim::ServeStm32Sim(board, engine, stop); });

    Quiet quiet;
    ProgrammingJob job;
    job.logWindow = &quiet;
    job.pageWindow = &quiet;
    job.portNumber = board.portNumber();
    job.portDevice = ResolvePort(job.portNumber).device;
    job.baudRate = static_cast<int32_t>(baud == 0 ? 57600 : baud);
    const auto start = std::chrono::steady_clock::now();
    const bool succeeded = Stm32Program(job, ByteImage()) == Verdict::Succeeded;
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  run %d: %s %.1f ms", run, succeeded ? "ok" : "FAILED", took * 1e3);
    if (bound > 0) std::printf(" (%.2fx the wire time)", took / bound);
    std::printf("\n");
    if (!succeeded) status = 1;
    stop = true;
    server.join();
  }
  return status;
}
