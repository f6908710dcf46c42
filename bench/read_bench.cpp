// Reads a whole chip into a HEX backup against the simulated boards, each
// paced at the baud rate: a PIC24FJ64GA002 (8N1, 10 bits a byte) full of code,
// and a 128 KiB STM32 (8E1, 11 bits a byte) full of code, then stm32flash -r
// on the same STM32. Prints each wall time, the wire-time bound of the run
// (every byte it moved both ways x bits / baud) and their ratio.
//
// A run here varies by a few per cent from one minute to the next on a shared
// virtual machine, more than the margin measured, so RUNS rounds (default 1)
// take turns between the tools and end with the median of each.
//
//   read_bench [BAUD [pic24|stm32 [RUNS]]]   (default 57600, both, 1)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// A run's wall time and the wire time of the bytes it moved.
struct Timing {
  bool ok = false;
  double seconds = 0;
  double wire = 0;
};

void PrintTiming(const char* tool, const Timing& t, size_t bytes) {
  std::printf("  %s: %s %.2f s, %zu bytes on the wire, wire time %.2f s, %.4fx the wire time\n",
              tool, t.ok ? "ok" : "FAILED", t.seconds, bytes, t.wire, t.seconds / t.wire);
  std::fflush(stdout);
}

// Our run against the wire time, and how much of the rest our side took
// between reading an answer and sending on.
Timing Report(bool ok, double took, const bench::ByteCount& count, double bitsPerByte,
              uint32_t baud) {
  const Timing t{ok, took, bench::WireSeconds(count.bytes, bitsPerByte, baud)};
  PrintTiming("corvane read", t, count.bytes);
  std::printf("  our turnaround %.3f s over %zu exchanges\n", count.turnaroundSeconds(),
              count.turnarounds);
  std::fflush(stdout);
  return t;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median time and ratio of a tool's runs that succeeded, once there are several.
void PrintMedian(const char* tool, const std::vector<Timing>& runs) {
  std::vector<double> seconds, ratios;
  for (const Timing& t : runs) {
    if (!t.ok) continue;
    seconds.push_back(t.seconds);
    ratios.push_back(t.seconds / t.wire);
  }
  if (runs.size() < 2 || seconds.empty()) return;
  std::printf("  %s, median of %zu runs: %.2f s, %.4fx the wire time\n", tool, seconds.size(),
              Median(seconds), Median(ratios));
}

Timing ReadPic24(uint32_t baud, const std::string& folder, bool first) {
  sim::Pic24SimBoard board({kFj64Ga002, 1, std::nullopt, {}});
  std::mt19937 random(2024);
  std::vector<uint8_t> code;
  for (uint32_t i = 0; i < (board.engine().lastAddress() + 1) * 2; ++i)
    code.push_back(i % 4 == 3 ? 0 : static_cast<uint8_t>(random()));
  board.engine().Load(0, code);
  const int port = board.Start(baud);
  if (port == 0) return {};
  bench::Quiet quiet;
  bench::ByteCount count;
  MemoryJob job = ReadJob(quiet, port, baud, folder + "/pic24.hex");
  job.trace = &count;
  const auto start = Clock::now();
  const bool ok = Pic24ReadRun(job) == Verdict::Succeeded;
  const double took = Seconds(start);
  board.Stop();
  if (first)
    std::printf("PIC24FJ64GA002, all program memory (%u bytes in the file), %u baud 8N1\n",
                (board.engine().lastAddress() + 1) * 2, baud);
  const Timing t = Report(ok, took, count, bench::kBits8N1, baud);
  // The board's count of the bytes is the same as ours; its view of our
  // turnaround adds the wake-ups on both ends of the pty.
  const double host = std::chrono::duration<double>(board.timing().hostTurnaround).count();
  std::printf("  as the board sees it: %zu bytes, turnaround %.3f s over %zu requests\n",
              board.engine().bytesReceived() + board.engine().bytesSent(), host,
              board.timing().turnarounds);
  return t;
}

sim::Stm32SimConfig Stm32Chip() {
  sim::Stm32SimConfig config;
  std::mt19937 random(2024);
  config.flashImage.resize(128 * 1024);
  for (uint8_t& b : config.flashImage)
    b = static_cast<uint8_t>(random());
  return config;
}

Timing ReadStm32(uint32_t baud, const sim::Stm32SimConfig& config, const std::string& folder) {
  bench::PacedStm32 chip(baud, config);
  if (!chip.ok) return {};
  bench::Quiet quiet;
  bench::ByteCount count;
  MemoryJob job = ReadJob(quiet, chip.board.portNumber(), baud, folder + "/stm32.hex");
  job.trace = &count;
  const auto start = Clock::now();
  const bool ok = Stm32ReadRun(job) == Verdict::Succeeded;
  return Report(ok, Seconds(start), count, bench::kBits8E1, baud);
}

// stm32flash -r of the same chip, its wire time from the bytes the chip took
// and sent.
Timing Stm32flashRead(uint32_t baud, const sim::Stm32SimConfig& config, const std::string& folder) {
  bench::PacedStm32 chip(baud, config);
  if (!chip.ok) return {};
  const std::string command = "stm32flash -m 8n1 -b " + std::to_string(baud) + " -r " + folder +
                              "/stm32flash.bin " + chip.board.slavePath().string() +
                              " >/dev/null 2>&1";
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const size_t bytes = chip.engine.bytesMoved();
  const Timing t{rc == 0, Seconds(start), bench::WireSeconds(bytes, bench::kBits8E1, baud)};
  PrintTiming("stm32flash -r", t, bytes);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t baud = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 57600;
  const std::string which = argc > 2 ? argv[2] : "";
  const int runs = argc > 3 ? std::max(1, std::stoi(argv[3])) : 1;
  const bench::OwnPortMap map;
  if (!map.ok()) return 1;
  const std::string folder = std::getenv("CORVANE_PORTS_DIR");
  bool ok = true;
  if (which.empty() || which == "pic24") {
    std::vector<Timing> ours;
    for (int i = 0; i < runs; ++i) {
      ours.push_back(ReadPic24(baud, folder, i == 0));
      ok = ours.back().ok && ok;
    }
    PrintMedian("corvane read", ours);
  }
  if (which.empty() || which == "stm32") {
    const sim::Stm32SimConfig config = Stm32Chip();
    std::printf("STM32 Medium density, 128 KiB of flash, %u baud 8E1\n", baud);
    const bool peer = std::system("command -v stm32flash >/dev/null 2>&1") == 0;
    if (!peer) std::printf("  stm32flash: not installed\n");
    std::vector<Timing> ours, theirs;
    for (int i = 0; i < runs; ++i) {
      ours.push_back(ReadStm32(baud, config, folder));
      ok = ours.back().ok && ok;
      if (peer) theirs.push_back(Stm32flashRead(baud, config, folder));
    }
    PrintMedian("corvane read", ours);
    PrintMedian("stm32flash -r", theirs);
  }
  return ok ? 0 : 1;
}
