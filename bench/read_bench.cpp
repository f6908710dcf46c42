// Reads a whole chip into a HEX backup against the simulated boards, each
// paced at the baud rate: a PIC24FJ64GA002 (8N1, 10 bits a byte) full of code,
// and a 128 KiB STM32 (8E1, 11 bits a byte) full of code, then stm32flash -r
// on the same STM32. Prints each wall time, the wire-time bound of our run
// (every byte it moved both ways x bits / baud) and their ratio.
//
//   read_bench [BAUD [pic24|stm32]]   (default 57600, both)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "bench_support.h"
#include "pic24/pic24_memory_run.h"
#include "ports/port_names.h"
#include "serial/serial_port.h"
#include "sim/pic24_sim.h"
#include "sim/pty_board.h"
#include "sim/stm32_sim.h"
#include "stm32/stm32_memory_run.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kFj64Ga002 = 0x0447;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

MemoryJob ReadJob(bench::Quiet& quiet, int port, uint32_t baud, const std::string& file) {
  MemoryJob job;
  job.logWindow = &quiet;
  job.pageWindow = &quiet;
  job.portNumber = port;
  job.portDevice = ResolvePort(port).device;
  job.baudRate = static_cast<int32_t>(baud);
  job.filePath = file;
  return job;
}

// The run's time against the wire time of the bytes it moved, and how much of
// the rest our side took between reading an answer and sending on.
void Report(bool ok, double took, const bench::ByteCount& count, double bitsPerByte,
            uint32_t baud) {
  const double wire = bench::WireSeconds(count.bytes, bitsPerByte, baud);
  std::printf(
      "  corvane read: %s %.2f s, %zu bytes on the wire, wire time %.2f s, %.4fx the wire time\n",
      ok ? "ok" : "FAILED", took, count.bytes, wire, took / wire);
  std::printf("  our turnaround %.3f s over %zu exchanges\n", count.turnaroundSeconds(),
              count.turnarounds);
  std::fflush(stdout);
}

bool ReadPic24(uint32_t baud, const std::string& folder) {
  sim::Pic24SimBoard board({kFj64Ga002, 1, std::nullopt, {}});
  std::mt19937 random(2024);
  std::vector<uint8_t> code;
  for (uint32_t i = 0; i < (board.engine().lastAddress() + 1) * 2; ++i)
    code.push_back(i % 4 == 3 ? 0 : static_cast<uint8_t>(random()));
  board.engine().Load(0, code);
  const int port = board.Start(baud);
  if (port == 0) return false;
  bench::Quiet quiet;
  bench::ByteCount count;
  MemoryJob job = ReadJob(quiet, port, baud, folder + "/pic24.hex");
  job.trace = &count;
  const auto start = Clock::now();
  const bool ok = Pic24ReadRun(job) == Verdict::Succeeded;
  const double took = Seconds(start);
  board.Stop();
  std::printf("PIC24FJ64GA002, all program memory (%u bytes in the file), %u baud 8N1\n",
              (board.engine().lastAddress() + 1) * 2, baud);
  Report(ok, took, count, bench::kBits8N1, baud);
  // The board's count of the bytes is the same as ours; its view of our
  // turnaround adds the wake-ups on both ends of the pty.
  const double host = std::chrono::duration<double>(board.timing().hostTurnaround).count();
  std::printf("  as the board sees it: %zu bytes, turnaround %.3f s over %zu requests\n",
              board.engine().bytesReceived() + board.engine().bytesSent(), host,
              board.timing().turnarounds);
  return ok;
}

bool ReadStm32(uint32_t baud, const std::string& folder) {
  sim::Stm32SimConfig config;
  std::mt19937 random(2024);
  config.flashImage.resize(128 * 1024);
  for (uint8_t& b : config.flashImage)
    b = static_cast<uint8_t>(random());
  std::printf("STM32 Medium density, 128 KiB of flash, %u baud 8E1\n", baud);
  bool ok = false;
  {
    bench::PacedStm32 chip(baud, config);
    if (!chip.ok) return false;
    bench::Quiet quiet;
    bench::ByteCount count;
    MemoryJob job = ReadJob(quiet, chip.board.portNumber(), baud, folder + "/stm32.hex");
    job.trace = &count;
    const auto start = Clock::now();
    ok = Stm32ReadRun(job) == Verdict::Succeeded;
    Report(ok, Seconds(start), count, bench::kBits8E1, baud);
  }
  if (std::system("command -v stm32flash >/dev/null 2>&1") != 0) {
    std::printf("  stm32flash: not installed\n");
    return ok;
  }
  bench::PacedStm32 chip(baud, config);
  if (!chip.ok) return false;
  const std::string command = "stm32flash -m 8n1 -b " + std::to_string(baud) + " -r " + folder +
                              "/stm32flash.bin " + chip.board.slavePath().string() +
                              " >/dev/null 2>&1";
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  std::printf("  stm32flash -r: %s %.2f s\n", rc == 0 ? "ok" : "FAILED", Seconds(start));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t baud = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 57600;
  const std::string which = argc > 2 ? argv[2] : "";
  const bench::OwnPortMap map;
  if (!map.ok()) return 1;
  const std::string folder = std::getenv("CORVANE_PORTS_DIR");
  bool ok = true;
  if (which.empty() || which == "pic24") ok = ReadPic24(baud, folder) && ok;
  if (which.empty() || which == "stm32") ok = ReadStm32(baud, folder) && ok;
  return ok ? 0 : 1;
}
