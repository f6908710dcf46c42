// The shell every job command runs its job in (write, verify, wifi): the log on
// the terminal, the serial trace, the interrupt watch and the timer around the
// run, and one ending for every run: its line in the history, its closing line,
// the JSON object and the exit status. A command checks its options (refusing with Refuse), makes a
// CommandRun, fills its record, attaches the record to the run, runs, and
// returns End:
//
//   CommandRun run("write", options.output, *port);
//   run.SetFile(options.file);
//   run.Attach(job);
//   run.Run([&] { return RunProgrammingJob(job); });
//   return run.End({stoppedText, summaryText, jsonMembers});
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/board_console.h"
#include "cli/json_text.h"
#include "cli/serial_trace.h"
#include "cli/terminal_report.h"
#include "report/memory_record.h"
#include "report/port_identity.h"
#include "report/report.h"
#include "serial/modem_lines.h"

namespace corvane::cli {

// What the command says when its run ends.
struct RunEnding {
  // After an interrupt: what the board may hold now.
  std::string stopped;
  // After success: the closing summary; without one, "Успешно" when -q.
  std::string summary;
  // The command's own members of the JSON object, after "device".
  std::function<void(JsonObject&)> json;
  // After a failure: what was done and what the board may hold now.
  std::string failed = {};
};

// The command's page for any run: progress as a bar or lines, the facts and
// the span of memory for the summary and the history, and the end call.
class CommandRun : public ProgramPageWindow, public ConfigPageWindow, public MemorySpanWindow {
 public:
  // command: its name in the JSON object; port: as ChoosePort gave it.
  CommandRun(std::string command, const OutputOptions& output, PortIdentity port);

  // The file the run takes; in the JSON object after the exit code, and in the
  // history with its SHA-256.
  void SetFile(std::string path) { file_ = std::move(path); }
  // One of several boards run at once: the log and the trace go through
  // console under the port's name, and the JSON object into json rather than
  // to standard output.
  void Share(BoardConsole& console, size_t board, std::string* json) {
    const std::string prefix = "COM" + std::to_string(port_.number) + " │ ";
    log_.Share(&console, board, prefix);
    trace_.Share(&console, prefix);
    json_ = json;
  }
  // A Wi-Fi run's network name and interface mode, for the history.
  void SetNetwork(std::string ssid, std::string interface) {
    ssid_ = std::move(ssid);
    interface_ = std::move(interface);
  }

  // The DTR and RTS sequences around the run (see boot_options.h); Attach
  // hands them to a record that takes them.
  void SetBootLines(BootLines lines) {
    if (lines.enter.steps.empty() && lines.leave.steps.empty()) return bootLines_.reset();
    bootLines_ = std::move(lines);
  }

  // What every record takes from the command: the log, this page, the port,
  // Ctrl-C as the stop check, the serial trace from traceFrom -v's on, and the
  // boot lines and the span window when the record has a place for them.
  template <typename Job>
  void Attach(Job& job, int traceFrom = 1) {
    job.logWindow = &log_;
    job.pageWindow = this;
    job.portNumber = port_.number;
    job.portDevice = port_.device;
    job.stopCheck = StopCheck;
    job.trace = TraceFrom(traceFrom);
    if constexpr (requires { job.bootLines; }) job.bootLines = bootLines_ ? &*bootLines_ : nullptr;
    if constexpr (requires { job.spanWindow; }) job.spanWindow = this;
  }

  // Runs the job on this thread with the interrupt watch on, timing it; the
  // trace shows all it holds before anything else is said.
  Verdict Run(const std::function<Verdict()>& job);

  // Appends the run's line to the history (a warning when it cannot), says the
  // closing line, prints the JSON object when asked for, and returns the exit
  // status: 0 success, 1 failure, 128 + the signal of an interrupt. A port that
  // is not there gets the pointer to the port list first.
  int End(const RunEnding& ending);

  TerminalLog& log() { return log_; }
  SerialTrace& trace() { return trace_; }
  const RunFacts& facts() const { return facts_; }
  const PortIdentity& port() const { return port_; }
  double seconds() const { return seconds_; }
  // What a read or an erase told it covered; none until it has succeeded.
  const std::optional<MemorySpan>& span() const { return span_; }

  void Progress(uint32_t done, uint32_t total) override { log_.ShowProgress(done, total); }
  void ProgDone(const ProgrammingJob&) override { Ended(); }
  // Once the board may have changed, it stays so for the rest of the run.
  void Facts(const RunFacts& facts) override {
    const bool changed = facts_.boardChanged || facts.boardChanged;
    facts_ = facts;
    facts_.boardChanged = changed;
  }
  void ConfigDone(const ConfigJob&) override { Ended(); }
  void Span(const MemorySpan& span) override { span_ = span; }

 private:
  static bool StopCheck();
  PortTrace* TraceFrom(int verbosity);
  void Ended();
  int Status() const;
  void RecordHistory(int status);
  void PrintJson(int status, const RunEnding& ending);

  std::string command_;
  PortIdentity port_;
  std::optional<std::string> file_;
  std::optional<BootLines> bootLines_;
  std::string ssid_, interface_;
  std::string* json_ = nullptr;
  TerminalLog log_;
  SerialTrace trace_;
  RunFacts facts_;
  std::optional<MemorySpan> span_;
  Verdict verdict_ = Verdict::Failed;
  bool ended_ = false;
  double seconds_ = 0;
};

}  // namespace corvane::cli
