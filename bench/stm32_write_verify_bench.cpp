// Writes and verifies a 64 KiB image on the simulated STM32 bootloader paced as
// a 57600 baud 8E1 line (11 bits a byte), then runs stm32flash -w ... -v with
// the same file on a fresh chip paced the same way. Prints each wall time, the
// wire-time bound of our run (every byte it moved both ways x 11 bits / baud)
// and the ratio.
//
//   stm32_write_verify_bench [BAUD]   (default 57600)
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_support.h"
#include "job/programming_job.h"
#include "ports/port_names.h"
#include "serial/serial_port.h"
#include "sim/pty_board.h"
#include "sim/stm32_sim.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kImageBytes = 64 * 1024;
constexpr uint32_t kImageStart = 0x08000000;

std::string HexLine(int type, uint16_t offset, const uint8_t* data, size_t count) {
  char field[16];
  unsigned sum =
      static_cast<unsigned>(count) + (offset >> 8) + (offset & 0xFF) + static_cast<unsigned>(type);
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(count),
                static_cast<unsigned>(offset), static_cast<unsigned>(type));
  std::string line = field;
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%02X", data[i]);
    line += field;
    sum += data[i];
  }
  std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + field;
}

std::string WriteImage(const std::string& folder) {
  std::string text;
  const uint8_t upper[2] = {static_cast<uint8_t>(kImageStart >> 24),
                            static_cast<uint8_t>(kImageStart >> 16)};
  text += HexLine(4, 0, upper, 2);
  uint8_t data[16];
  uint32_t seed = 12345;
  for (uint32_t at = 0; at < kImageBytes; at += 16) {
    for (uint8_t& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
    text += HexLine(0, static_cast<uint16_t>(kImageStart + at), data, 16);
  }
  text += ":00000001FF\n";
  const std::string path = folder + "/image64k.hex";
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return {};
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t baud = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 57600;
  const bench::OwnPortMap map;
  if (!map.ok()) return 1;
  const char* portsDir = std::getenv("CORVANE_PORTS_DIR");
  const std::string file = WriteImage(portsDir);
  if (file.empty()) return 1;

  std::printf("64 KiB STM32 image written and verified, %u baud 8E1\n", baud);
  int status = 0;
  {
    bench::PacedStm32 chip(baud, {});
    if (!chip.ok) return 1;
    bench::Quiet quiet;
    bench::ByteCount count;
    ProgrammingJob job;
    job.logWindow = &quiet;
    job.pageWindow = &quiet;
    job.portNumber = chip.board.portNumber();
    job.portDevice = ResolvePort(job.portNumber).device;
    job.baudRate = static_cast<int32_t>(baud);
    job.filePath = file;
    job.trace = &count;
    job.stm32.program = true;
    const auto start = Clock::now();
    const bool ok = RunProgrammingJob(job) == Verdict::Succeeded;
    const double took = Seconds(start);
    const double wire = bench::WireSeconds(count.bytes, bench::kBits8E1, baud);
    std::printf(
        "  corvane write: %s %.2f s, %zu bytes on the wire, wire time %.2f s, "
        "%.3fx the wire time\n",
        ok ? "ok" : "FAILED", took, count.bytes, wire, took / wire);
    if (!ok) status = 1;
  }
  if (std::system("command -v stm32flash >/dev/null 2>&1") != 0) {
    std::printf("  stm32flash: not installed\n");
    return status;
  }
  {
    bench::PacedStm32 chip(baud, {});
    if (!chip.ok) return 1;
    const std::string command = "stm32flash -m 8n1 -b " + std::to_string(baud) + " -w " + file +
                                " -v " + chip.board.slavePath().string() + " >/dev/null 2>&1";
    const auto start = Clock::now();
    const int rc = std::system(command.c_str());
    const double took = Seconds(start);
    const bool ok = rc == 0 && chip.engine.MemoryByte(kImageStart + kImageBytes - 1).has_value();
    std::printf("  stm32flash -w -v: %s %.2f s\n", ok ? "ok" : "FAILED", took);
  }
  return status;
}
