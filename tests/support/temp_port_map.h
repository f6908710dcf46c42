// A port map of the test's own: a fresh temporary folder that CORVANE_PORTS_DIR
// points at while the object lives. CTest runs cases in parallel processes, so
// no two cases may share a map.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace corvane::testing {

class TempPortMap {
 public:
  TempPortMap() {
    if (const char* previous = getenv("CORVANE_PORTS_DIR")) previous_ = previous;
    setenv("CORVANE_PORTS_DIR", dir_.path().c_str(), 1);
  }
  ~TempPortMap() {
    if (previous_) {
      setenv("CORVANE_PORTS_DIR", previous_->c_str(), 1);
    } else {
      unsetenv("CORVANE_PORTS_DIR");
    }
  }
  TempPortMap(const TempPortMap&) = delete;
  TempPortMap& operator=(const TempPortMap&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path link(int portNumber) const {
    return dir_.path() / ("COM" + std::to_string(portNumber));
  }

 private:
  TempDir dir_{"corvane-ports"};
  std::optional<std::string> previous_;
};

}  // namespace corvane::testing
