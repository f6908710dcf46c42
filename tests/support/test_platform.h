// What the tests need of the system beyond the core, one twin per platform
// (test_platform_posix.cpp, test_platform_win32.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace corvane::testing {

// A new, empty folder <temp>/<prefix>-XXXXXX whose name no other process got;
// empty when none could be made. CTest runs cases in parallel processes.
std::filesystem::path MakeUniqueTempFolder(const std::string& prefix);

// The most memory this process has held so far, in KiB.
long PeakMemoryKiB();

}  // namespace corvane::testing
