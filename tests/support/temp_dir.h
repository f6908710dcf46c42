// A fresh temporary folder of the test's own, removed with everything in it
// when the object goes. CTest runs cases in parallel processes, so every
// folder gets a unique name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "support/test_platform.h"

namespace corvane::testing {

class TempDir {
 public:
  // The folder is made as <temp>/<prefix>-XXXXXX.
  explicit TempDir(const std::string& prefix = "corvane") {
    path_ = MakeUniqueTempFolder(prefix);
    if (path_.empty()) ADD_FAILURE() << "cannot make a temporary folder " << prefix;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return path_; }

  // Writes the bytes to a file of the folder; its full path. Names and paths
  // are UTF-8 on every platform (a std::string path would be taken in the
  // ANSI code page on Windows).
  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / std::u8string(name.begin(), name.end());
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::u8string utf8 = file.u8string();
    return std::string(utf8.begin(), utf8.end());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace corvane::testing
