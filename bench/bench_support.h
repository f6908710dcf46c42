// What the benches against a simulated board share: a log window that keeps
// quiet but for errors, and a port map of their own.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "job/programming_job.h"
#include "report/report.h"

namespace corvane::bench {

// Prints the log's errors.
class Quiet : public LogWindow, public ProgramPageWindow {
 public:
  void Log(const std::string& text, LogLevel level) override {
    if (level == LogLevel::Error) std::fprintf(stderr, "  %s\n", text.c_str());
  }
  void Progress(uint32_t, uint32_t) override {}
  void ProgDone(const ProgrammingJob&) override {}
};

// A temporary port map that CORVANE_PORTS_DIR points at, so that a bench never
// touches the user's; removed when the object goes.
class OwnPortMap {
 public:
  OwnPortMap() {
    std::string dir = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    dir_ = dir;
    setenv("CORVANE_PORTS_DIR", dir.c_str(), 1);
  }
  ~OwnPortMap() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  OwnPortMap(const OwnPortMap&) = delete;
  OwnPortMap& operator=(const OwnPortMap&) = delete;

  bool ok() const { return !dir_.empty(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace corvane::bench
