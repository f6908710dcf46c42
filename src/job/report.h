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

namespace corvane {

// The class of one log line; it sets the line's colour in the event log.
enum class LogLevel : int {
  Info = 0,     // black
  Success = 1,  // green
  Warning = 2,  // olive yellow
  Error = 3,    // dark red
  Detail = 4,   // light grey
};

struct ProgrammingJob;
struct ConfigJob;

// UM_LOG: one line of the event log, UTF-8.
class LogWindow {
 public:
  virtual ~LogWindow() = default;
  virtual void Log(const std::string& text, LogLevel level) = 0;
};

// The firmware page: UM_PROGRESS and UM_PROG_DONE.
class ProgramPageWindow {
 public:
  virtual ~ProgramPageWindow() = default;
  virtual void Progress(uint32_t done, uint32_t total) = 0;
  // The run's own verdict, given by the sequence that ran it just before its
  // ProgDone: true when the whole request succeeded. The desktop page leaves it
  // alone (the user reads the outcome in the log); the command takes its exit
  // status from it. A run that ends without it did not succeed.
  virtual void Outcome(bool succeeded) { (void)succeeded; }
  virtual void ProgDone(const ProgrammingJob& job) = 0;
};

// The device settings page: UM_CONFIG_DONE.
class ConfigPageWindow {
 public:
  virtual ~ConfigPageWindow() = default;
  virtual void ConfigDone(const ConfigJob& job) = 0;
};

}  // namespace corvane
