// Writes and then verifies a full PIC24FJ256GB110 image against the simulated
// bootloader, which takes the wire time of every byte both ways at the baud
// rate. Prints, for each run, the wall time, the wire-time bound (all bytes both
// ways x 10 bits / baud), their ratio and the client's CPU time.
//
//   pic24_write_verify_bench [BAUD]   (default 57600; 0 runs unpaced)
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "bench_support.h"
#include "pic24/pic24_program.h"
#include "ports/port_names.h"
#include "sim/pic24_sim.h"

namespace {

using namespace corvane;
using bench::Quiet;

constexpr uint16_t kFj256Gb110 = 0x101F;
constexpr uint32_t kLastAddress = 0x2ABFF;

// Every piece of program memory, random words as a compiler lays them out
// (low, middle, upper, 00).
FirmwareImage FullImage() {
  FirmwareImage image;
  std::mt19937 random(2024);
  for (uint32_t address = 0; address < kLastAddress; address += 8) {
    ImagePiece piece{address, {}};
    for (size_t b = 0; b < piece.data.size(); ++b)
      piece.data[b] = b % 4 == 3 ? 0 : static_cast<uint8_t>(random());
    image.pieces.push_back(piece);
  }
  return image;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool RunOnce(sim::Pic24SimBoard& board, int port, uint32_t baud, const FirmwareImage& image,
             bool verifyOnly) {
  Quiet quiet;
  ProgrammingJob job;
  job.logWindow = &quiet;
  job.pageWindow = &quiet;
  job.portNumber = port;
  job.portDevice = ResolvePort(job.portNumber).device;
  job.baudRate = static_cast<int32_t>(baud == 0 ? 57600 : baud);
  job.verifyOnly = verifyOnly;

  const auto turnaroundBefore = board.timing().hostTurnaround;
  const size_t inBefore = board.engine().bytesReceived();
  const size_t outBefore = board.engine().bytesSent();
  const double cpuBefore = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const bool succeeded = Pic24Program(job, image) == Verdict::Succeeded;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  // The board is idle between runs, so its counters are settled.
  const size_t bytes =
      board.engine().bytesReceived() - inBefore + board.engine().bytesSent() - outBefore;
  const double wire = baud == 0 ? 0.0 : bench::WireSeconds(bytes, bench::kBits8N1, baud);
  std::printf("%-6s %s: %zu bytes on the wire, wall %.2f s, wire bound %.2f s",
              verifyOnly ? "verify" : "write", succeeded ? "ok" : "FAILED", bytes, wall, wire);
  if (wire > 0) std::printf(", ratio %.4f (+%.2f%%)", wall / wire, (wall / wire - 1) * 100);
  std::printf(", client CPU %.2f s\n", cpu);
  if (wire > 0) {
    // What the host side added: the time from each reply's end to the next request.
    const double host =
        std::chrono::duration<double>(board.timing().hostTurnaround - turnaroundBefore).count();
    std::printf(
        "       host turnaround %.2f s (+%.2f%% of the wire time); the rest, %.2f s, is "
        "the simulated board's own timing\n",
        host, host / wire * 100, wall - wire - host);
  }
  std::fflush(stdout);
  return succeeded;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t baud =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 57600;
  const bench::OwnPortMap map;
  if (!map.ok()) return 1;

  const FirmwareImage image = FullImage();
  sim::Pic24SimBoard board(
      {.deviceId = kFj256Gb110, .revision = 1, .protect = std::nullopt, .faults = {}});
  const int port = board.Start(baud);
  if (port == 0) {
    std::perror("simulated board");
    return 1;
  }
  std::printf("PIC24FJ256GB110, %zu pieces (%zu bytes), %u baud\n", image.pieces.size(),
              image.pieces.size() * 16, baud);
  const bool ok =
      RunOnce(board, port, baud, image, false) && RunOnce(board, port, baud, image, true);
  board.Stop();
  return ok ? 0 : 1;
}
