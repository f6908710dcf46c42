#include "job/run_history.h"

#include <algorithm>
#include <chrono>

#include "console/config_script.h"
#include "job/programming_job.h"

namespace corvane {
namespace {

// Stands between a run and its targets, noting what the history keeps.
class HistoryTap : public LogWindow,
                   public ProgramPageWindow,
                   public ConfigPageWindow,
                   public MemorySpanWindow {
 public:
  HistoryTap(HistoryEntry& entry, LogWindow* log, ProgramPageWindow* page, ConfigPageWindow* config,
             MemorySpanWindow* span = nullptr)
      : entry_(entry), log_(log), page_(page), config_(config), span_(span) {}

  void Log(const std::string& text, LogLevel level) override {
    if (level == LogLevel::Error && entry_.error.empty())
      entry_.error = text.substr(0, text.find('\n'));
    if (log_ != nullptr) log_->Log(text, level);
  }
  void Progress(uint32_t done, uint32_t total) override {
    if (page_ != nullptr) page_->Progress(done, total);
  }
  void ProgDone(const ProgrammingJob& job) override {
    if (page_ != nullptr) page_->ProgDone(job);
  }
  void Facts(const RunFacts& facts) override {
    if (!facts.chip.empty()) entry_.chip = facts.chip;
    entry_.bytesWritten = facts.bytesWritten;
    entry_.bytesVerified = facts.bytesVerified;
    if (page_ != nullptr) page_->Facts(facts);
  }
  void ConfigDone(const ConfigJob& job) override {
    if (config_ != nullptr) config_->ConfigDone(job);
  }
  // Told only by a read or an erase that got to its end.
  void Span(const MemorySpan& span) override {
    if (entry_.operation == "read") entry_.bytesRead = span.bytesRead;
    if (entry_.operation == "erase") entry_.bytesErased = span.bytesErased;
    if (span_ != nullptr) span_->Span(span);
  }

 private:
  HistoryEntry& entry_;
  LogWindow* log_;
  ProgramPageWindow* page_;
  ConfigPageWindow* config_;
  MemorySpanWindow* span_;
};

template <typename Run>
Verdict Timed(HistoryEntry& entry, const Run& run) {
  const auto start = std::chrono::steady_clock::now();
  const Verdict verdict = run();
  entry.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  entry.verdict = HistoryVerdict(verdict);
  return verdict;
}

}  // namespace

const char* HistoryVerdict(Verdict verdict) {
  switch (verdict) {
    case Verdict::Succeeded:
      return "succeeded";
    case Verdict::Stopped:
      return "stopped";
    case Verdict::Cancelled:
      return "cancelled";
    case Verdict::Failed:
      break;
  }
  return "failed";
}

Verdict RunProgrammingJobForHistory(const ProgrammingJob& job, HistoryEntry& entry) {
  entry.operation = job.verifyOnly ? "verify" : "write";
  entry.file = job.filePath;
  entry.portNumber = job.portNumber;
  entry.device = job.portDevice;
  HistoryTap tap(entry, job.logWindow, job.pageWindow, nullptr);
  ProgrammingJob tapped = job;
  tapped.logWindow = &tap;
  tapped.pageWindow = &tap;
  return Timed(entry, [&tapped] { return RunProgrammingJob(tapped); });
}

Verdict RunMemoryJobForHistory(MemoryOperation operation, MemoryTarget target, const MemoryJob& job,
                               HistoryEntry& entry) {
  entry.operation = operation == MemoryOperation::Read ? "read" : "erase";
  if (operation == MemoryOperation::Read) entry.file = job.filePath;
  entry.portNumber = job.portNumber;
  entry.device = job.portDevice;
  HistoryTap tap(entry, job.logWindow, job.pageWindow, nullptr, job.spanWindow);
  MemoryJob tapped = job;
  tapped.logWindow = &tap;
  tapped.pageWindow = &tap;
  tapped.spanWindow = &tap;
  return Timed(entry, [&] { return RunMemoryJob(operation, target, tapped); });
}

Verdict RunConfigJobForHistory(const ConfigJob& job, const std::string& interface,
                               HistoryEntry& entry) {
  entry.operation = "wifi";
  entry.portNumber = job.portNumber;
  entry.device = job.portDevice;
  entry.ssid = job.ssid;
  entry.interface = interface;
  HistoryTap tap(entry, job.logWindow, nullptr, job.pageWindow);
  ConfigJob tapped = job;
  tapped.logWindow = &tap;
  tapped.pageWindow = &tap;
  const Verdict verdict = Timed(entry, [&tapped] { return RunConfigJob(tapped); });
  std::fill(tapped.key.begin(), tapped.key.end(), '\0');
  return verdict;
}

}  // namespace corvane
