// A port map of the test's own: a fresh temporary folder that CORVANE_PORTS_DIR
// points at while the object lives. CTest runs cases in parallel processes, so
// no two cases may share a map.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace corvane::testing {

class TempPortMap {
 public:
  TempPortMap() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-ports-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    if (const char* previous = getenv("CORVANE_PORTS_DIR")) previous_ = previous;
    setenv("CORVANE_PORTS_DIR", dir_.c_str(), 1);
  }
  ~TempPortMap() {
    if (previous_) {
      setenv("CORVANE_PORTS_DIR", previous_->c_str(), 1);
    } else {
      unsetenv("CORVANE_PORTS_DIR");
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  TempPortMap(const TempPortMap&) = delete;
  TempPortMap& operator=(const TempPortMap&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path link(int portNumber) const {
    return dir_ / ("COM" + std::to_string(portNumber));
  }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> previous_;
};

}  // namespace corvane::testing
