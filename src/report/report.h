// The two targets a run reports to. Their calls keep the meaning of the window
// messages of the desktop program: UM_LOG (Log), UM_PROGRESS (Progress),
// UM_PROG_DONE (ProgDone) and UM_CONFIG_DONE (ConfigDone).
//
// Contract for every run: each call is synchronous (it returns only after the
// receiver has handled it), calls are handled in the order made, and the end
// call (ProgDone or ConfigDone) is the last call of a run, made exactly once on
// every path. The core never prints and never touches a widget; the desktop
// program forwards these calls to the UI thread with a blocking queued
// connection, the command prints them, tests record them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The class of one log line; it sets the line's colour in the event log.
enum class LogLevel : int {
  Info = 0,     // black
  Success = 1,  // green
  Warning = 2,  // olive yellow
  Error = 3,    // dark red
  Detail = 4,   // light grey
};

// How a run ended, as the run itself returns it: the desktop page reads the
// outcome in the log, the command turns it into its exit status.
enum class Verdict {
  Succeeded,  // the board holds (or matched) exactly what was asked
  Failed,     // anything else, including a request refused before it started
  Stopped,    // the user interrupted the run through its stop check
  Cancelled,  // the user declined the run's question (an erase, an unprotect): nothing was done
};

struct ProgrammingJob;
struct ConfigJob;

// UM_LOG: one line of the event log, UTF-8.
class LogWindow {
 public:
  virtual ~LogWindow() = default;
  virtual void Log(const std::string& text, LogLevel level) = 0;
};

// A range of the file that a run leaves out: in the run's own addresses, as its
// log line names it, and in the file's byte addresses (both inclusive); how many
// of the file's bytes it holds, and why they are left out.
struct SkippedRange {
  uint32_t first = 0, last = 0;
  uint32_t firstByte = 0, lastByte = 0;
  uint64_t bytes = 0;
  std::string reason;
};

// What a run learned, for a closing summary: told when the chip is known, once
// the board begins to change, and again, with the byte counts, when the request
// has ended, well or not (a failed run counts what it got done before the
// failure). Counts are bytes of the file's data as read, 0 for a stage that did
// not run; bytesSkipped counts those of the file the run neither writes nor
// compares, bytesTaken those it does.
struct RunFacts {
  std::string chip;
  uint64_t bytesWritten = 0;
  uint64_t bytesVerified = 0;
  uint64_t bytesSkipped = 0;
  std::vector<SkippedRange> skipped = {};
  // A request that changes the board (an erase, an unprotect, a write) has gone
  // out: whatever happens next, the board may no longer hold what it held.
  bool boardChanged = false;
  uint64_t bytesTaken = 0;
};

// The firmware page: UM_PROGRESS and UM_PROG_DONE.
class ProgramPageWindow {
 public:
  virtual ~ProgramPageWindow() = default;
  virtual void Progress(uint32_t done, uint32_t total) = 0;
  virtual void ProgDone(const ProgrammingJob& job) = 0;
  // Optional: the desktop page has no use for it.
  virtual void Facts(const RunFacts&) {}
};

// The device settings page: UM_CONFIG_DONE.
class ConfigPageWindow {
 public:
  virtual ~ConfigPageWindow() = default;
  virtual void ConfigDone(const ConfigJob& job) = 0;
};

}  // namespace corvane
