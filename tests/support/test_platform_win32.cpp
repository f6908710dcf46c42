/*
 * Makes the folder by trying random names until CreateDirectoryW accepts one, and reads the peak
 * memory from the process's working set counters.
 */
#include <windows.h>

#include <psapi.h>

#include <random>

#include "support/test_platform.h"

namespace corvane::testing {

// CreateDirectoryW fails on a name that exists, so a folder it made is ours.
std::filesystem::path MakeUniqueTempFolder(const std::string& prefix) {
  std::random_device seed;
  // The process id keeps parallel processes apart even if random_device gave them the same seed.
  std::mt19937 pick(seed() ^ GetCurrentProcessId());
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "-";
    for (int i = 0; i < 6; ++i)
      name += kLetters[pick() % (sizeof kLetters - 1)];
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    // Only a taken name is worth another try; any other error ends the loop.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

long PeakMemoryKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

}  // namespace corvane::testing
