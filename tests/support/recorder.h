// Test double for the report targets of a run: records every call in order,
// so that a test can check the lines, their levels and the single end call.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "report/report.h"
#include "support/wait_for.h"

namespace corvane::testing {

struct Report {
  enum Kind { kLog, kProgress, kProgDone, kConfigDone } kind;
  std::string text;  // kLog
  LogLevel level = LogLevel::Info;
  uint32_t done = 0, total = 0;  // kProgress
  const void* job = nullptr;     // kProgDone, kConfigDone
};

class Recorder : public LogWindow, public ProgramPageWindow, public ConfigPageWindow {
 public:
  void Log(const std::string& text, LogLevel level) override {
    Add({Report::kLog, text, level, 0, 0, nullptr});
  }
  void Progress(uint32_t done, uint32_t total) override {
    Add({Report::kProgress, {}, LogLevel::Info, done, total, nullptr});
  }
  void ProgDone(const ProgrammingJob& job) override {
    Add({Report::kProgDone, {}, LogLevel::Info, 0, 0, &job});
  }
  void Facts(const RunFacts& facts) override {
    std::lock_guard lock(mutex_);
    facts_ = facts;
  }
  void ConfigDone(const ConfigJob& job) override {
    Add({Report::kConfigDone, {}, LogLevel::Info, 0, 0, &job});
  }

  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // What the run told last of what it learned.
  RunFacts facts() const {
    std::lock_guard lock(mutex_);
    return facts_;
  }
  // The log lines in order, each as "level|text" with the level's number.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Report& r : reports())
      if (r.kind == Report::kLog)
        out.push_back(std::to_string(static_cast<int>(r.level)) + "|" + r.text);
    return out;
  }
  // Waits until the log holds this line ("level|text"), from another thread
  // than the run's; false when it did not come within the limit.
  bool WaitForLine(const std::string& line, std::chrono::milliseconds limit = kWaitLimit) const {
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, limit, [&] {
      return std::any_of(reports_.begin(), reports_.end(), [&](const Report& r) {
        return r.kind == Report::kLog &&
               std::to_string(static_cast<int>(r.level)) + "|" + r.text == line;
      });
    });
  }
  // How many end calls arrived, and whether the last report is one.
  int endCount() const {
    int n = 0;
    for (const Report& r : reports())
      n += (r.kind == Report::kProgDone || r.kind == Report::kConfigDone);
    return n;
  }
  bool endsWithEnd() const {
    auto all = reports();
    return !all.empty() &&
           (all.back().kind == Report::kProgDone || all.back().kind == Report::kConfigDone);
  }

 private:
  void Add(Report r) {
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::move(r));
    }
    added_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<Report> reports_;
  RunFacts facts_;
};

}  // namespace corvane::testing
