// How fast the HEX reader reads a file of about 45 MB, how much memory it needs,
// and how that compares with objcopy converting the same file to binary.
//
//   hex_read_bench [FILE [MB]]   FILE: where to write the generated file (a temp file
//                                otherwise, or "-"); MB: its size (45 unless given)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "image/hex_reader.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;
constexpr double kDefaultMegabytes = 45;

// 16-byte data records from address 0 up, an extended linear address record
// every 64 KiB, the end record.
void WriteHexFile(const std::string& path, size_t targetBytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::mt19937 random(32);
  size_t written = 0;
  for (uint32_t address = 0; written < targetBytes; address += 16) {
    if ((address & 0xFFFF) == 0) {
      const unsigned upper = address >> 16;
      const unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
      written += static_cast<size_t>(
          std::fprintf(out, ":02000004%04X%02X\n", upper, (0x100 - (sum & 0xFF)) & 0xFF));
    }
    unsigned sum = 16 + ((address >> 8) & 0xFF) + (address & 0xFF);
    char line[64];
    int n = std::snprintf(line, sizeof line, ":10%04X00", address & 0xFFFF);
    for (int i = 0; i < 16; ++i) {
      const unsigned byte = random() & 0xFF;
      sum += byte;
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X", byte);
    }
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X\n",
                       (0x100 - (sum & 0xFF)) & 0xFF);
    std::fwrite(line, 1, static_cast<size_t>(n), out);
    written += static_cast<size_t>(n);
  }
  std::fputs(":00000001FF\n", out);
  std::fclose(out);
}

struct Measure {
  double seconds = 1e30;     // best wall-clock time of the runs
  double cpuSeconds = 1e30;  // best user + system time: steadier on a busy machine
  long peakKiB = 0;          // largest resident set of a run
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// Runs `work` in a child process per run, so each peak is the child's own.
template <typename Work>
Measure InChildren(Work work) {
  Measure m;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    const pid_t pid = work();
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "run %d failed\n", run);
      std::exit(1);
    }
    m.seconds = std::min(m.seconds, std::chrono::duration<double>(Clock::now() - start).count());
    m.cpuSeconds = std::min(m.cpuSeconds, Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
    m.peakKiB = std::max(m.peakKiB, usage.ru_maxrss);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const bool keep = argc > 1 && std::string(argv[1]) != "-";
  const std::string hex =
      keep ? argv[1] : (dir / ("corvane-bench-" + std::to_string(getpid()) + ".hex")).string();
  const std::string bin = hex + ".bin";
  const double megabytes = argc > 2 ? std::atof(argv[2]) : kDefaultMegabytes;
  WriteHexFile(hex, static_cast<size_t>(megabytes * 1e6));
  const double mb = static_cast<double>(std::filesystem::file_size(hex)) / 1e6;

  const Measure ours = InChildren([&] {
    const pid_t pid = fork();
    if (pid == 0) {
      corvane::ByteImage image;
      _exit(corvane::ReadHexFileBytes(hex, image) == corvane::READ_OK ? 0 : 1);
    }
    return pid;
  });
  const Measure objcopy = InChildren([&] {
    const char* args[] = {"objcopy", "-I",        "ihex",      "-O",
                          "binary",  hex.c_str(), bin.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "objcopy", nullptr, nullptr, const_cast<char**>(args), environ) != 0)
      return pid_t{-1};
    return pid;
  });

  // Checked after the measured runs, so that the children start from a small process.
  uint64_t bytes = 0;
  {
    corvane::ByteImage image;
    if (corvane::ReadHexFileBytes(hex, image) != corvane::READ_OK) {
      std::fprintf(stderr, "the generated file does not read: line %u\n", image.lineNumber);
      return 1;
    }
    bytes = image.ByteCount();
  }

  std::printf("file            %.1f MB, %llu data bytes\n", mb,
              static_cast<unsigned long long>(bytes));
  std::printf(
      "HEX reader   wall %.3f s (%.0f MB/s)  cpu %.3f s (%.0f MB/s)  peak %ld KiB"
      " (image %llu KiB)\n",
      ours.seconds, mb / ours.seconds, ours.cpuSeconds, mb / ours.cpuSeconds, ours.peakKiB,
      static_cast<unsigned long long>(bytes / 1024));
  std::printf("objcopy      wall %.3f s (%.0f MB/s)  cpu %.3f s (%.0f MB/s)  peak %ld KiB\n",
              objcopy.seconds, mb / objcopy.seconds, objcopy.cpuSeconds, mb / objcopy.cpuSeconds,
              objcopy.peakKiB);
  std::printf("faster than objcopy: %.2fx wall, %.2fx cpu\n", objcopy.seconds / ours.seconds,
              objcopy.cpuSeconds / ours.cpuSeconds);

  if (!keep) std::filesystem::remove(hex);
  std::filesystem::remove(bin);
  return 0;
}
