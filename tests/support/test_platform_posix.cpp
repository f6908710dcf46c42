/*
 * Makes the test folder with mkdtemp and reads the peak memory from getrusage.
 */
#include <stdlib.h>
#include <sys/resource.h>

#include "support/test_platform.h"

namespace corvane::testing {

std::filesystem::path MakeUniqueTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the name it chose into pattern itself.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace corvane::testing
