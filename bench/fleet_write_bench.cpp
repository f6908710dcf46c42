// The same file written to 1, 2, 4 and 8 simulated PIC24FJ64GA002 boards at
// once by `corvane write FILE -p A -p B ...`, each board paced at the baud rate:
// the wall time of each, and its ratio to one board's. Boards side by side
// should take about the time of one. The history goes to a folder of the
// bench's own.
//
//   fleet_write_bench [BAUD]   (default 57600)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sim/pic24_sim.h"

extern char** environ;

namespace {

using namespace corvane;

constexpr uint16_t kFj64Ga002 = 0x0447;

std::string Record(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (const uint8_t b : bytes)
    sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(0x100 - sum));
  std::string line = ":";
  char hex[3];
  for (const uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line + "\n";
}

// 4 KiB of code from program address 0x1400, above the bootloader.
std::string WriteFile(const std::filesystem::path& dir) {
  std::string text = Record(0x04, 0, {0x00, 0x00});
  for (uint32_t i = 0; i < 256; ++i) {
    std::vector<uint8_t> data(16);
    for (size_t b = 0; b < data.size(); ++b)
      data[b] = b % 4 == 3 ? 0 : static_cast<uint8_t>(i * 7 + b);
    text += Record(0x00, static_cast<uint16_t>(0x2800 + 16 * i), data);
  }
  text += Record(0x01, 0, {});
  const std::filesystem::path path = dir / "fleet.hex";
  std::ofstream(path) << text;
  return path.string();
}

// Runs the command, its output to /dev/null; its exit status.
int RunCommand(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t baud = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 57600;
  bench::OwnPortMap map;
  if (!map.ok()) return 1;
  char stateDir[] = "/tmp/corvane-bench-state-XXXXXX";
  if (mkdtemp(stateDir) == nullptr) return 1;
  setenv("XDG_STATE_HOME", stateDir, 1);
  const std::string file = WriteFile(stateDir);

  std::printf("fleet write of 4 KiB to PIC24FJ64GA002 boards at %u baud\n", baud);
  double one = 0;
  int failures = 0;
  for (const int count : {1, 2, 4, 8}) {
    std::vector<std::unique_ptr<sim::Pic24SimBoard>> boards;
    std::vector<std::string> args = {CORVANE_COMMAND, "write", file};
    for (int i = 0; i < count; ++i) {
      boards.push_back(std::make_unique<sim::Pic24SimBoard>(
          sim::Pic24SimConfig{kFj64Ga002, 1, std::nullopt, {}}));
      const int port = boards.back()->Start(baud);
      if (port <= 0) return 1;
      args.insert(args.end(), {"-p", "COM" + std::to_string(port)});
    }
    const auto start = std::chrono::steady_clock::now();
    const int status = RunCommand(args);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (count == 1) one = wall;
    failures += status != 0;
    std::printf("%d board%s: %s, wall %.2f s, %.2f x one board\n", count, count == 1 ? " " : "s",
                status == 0 ? "ok" : "FAILED", wall, one > 0 ? wall / one : 0.0);
    std::fflush(stdout);
  }
  std::error_code error;
  std::filesystem::remove_all(stateDir, error);
  return failures == 0 ? 0 : 1;
}
