/*
 * Runs one job on the calling thread and turns its verdict, the facts it reported and any
 * interrupt into one exit status. Run must come before End: it stores the verdict and duration
 * that End reads, while the job's page callbacks fill the facts and mark the end as reached. End
 * then records the history, says the closing line and prints the JSON object last, all from that
 * same status.
 */
#include "cli/command_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/interrupt_watch.h"
#include "cli/job_output.h"
#include "cli/refusal.h"
#include "report/history.h"

namespace corvane::cli {
namespace {

// A question the user declined is neither a failure of the board nor an
// interrupt: its own verdict, with a failure's exit status.
const char* VerdictName(int status, Verdict verdict) {
  // The status outranks the verdict: a declined question followed by Ctrl-C reads "stopped", and
  // "cancelled" is left for status 1.
  if (status == 0) return "succeeded";
  if (status > 128) return "stopped";
  return verdict == Verdict::Cancelled ? "cancelled" : "failed";
}

const std::string kVersion = std::to_string(CORVANE_VERSION_MAJOR) + "." +
                             std::to_string(CORVANE_VERSION_MINOR) + "." +
                             std::to_string(CORVANE_VERSION_BUILD);

}  // namespace

CommandRun::CommandRun(std::string command, const OutputOptions& output, PortIdentity port)
    : command_(std::move(command)), port_(std::move(port)), log_(stdout, stderr, output) {}

bool CommandRun::StopCheck() {
  return InterruptWatch::Stopped();
}

PortTrace* CommandRun::TraceFrom(int verbosity) {
  if (log_.options().verbose < verbosity) return nullptr;
  // The callback and the returned pointer both refer to this object, so it must stay at its
  // address while the log or the job can use them.
  log_.SetBeforePrint([this] { trace_.Release(); });
  return &trace_;
}

Verdict CommandRun::Run(const std::function<Verdict()>& job) {
  InterruptWatch::Install();
  const auto start = std::chrono::steady_clock::now();
  verdict_ = job();
  seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  trace_.Flush();
  return verdict_;
}

void CommandRun::Ended() {
  log_.ClearProgress();
  ended_ = true;
}

// A run that got to its end is what it is, even with a late Ctrl-C.
int CommandRun::Status() const {
  if (verdict_ == Verdict::Succeeded && ended_) return 0;
  // Ctrl-C is signal 2 and gives 130. Without an interrupt the status is 1, even for a Succeeded
  // verdict whose end call never came.
  return InterruptWatch::Stopped() ? 128 + InterruptWatch::Signal() : 1;
}

void CommandRun::RecordHistory(int status) {
  HistoryEntry entry;
  entry.program = "command";
  entry.version = kVersion;
  entry.operation = command_;
  entry.file = file_.value_or("");
  entry.portNumber = port_.number;
  entry.device = port_.device;
  entry.chip = facts_.chip;
  entry.verdict = VerdictName(status, verdict_);
  entry.bytesWritten = facts_.bytesWritten;
  entry.bytesVerified = facts_.bytesVerified;
  // A read or an erase that did not get to its end tells no span: how much
  // it did is not known.
  if (span_ && command_ == "read") entry.bytesRead = span_->bytesRead;
  if (span_ && command_ == "erase") entry.bytesErased = span_->bytesErased;
  entry.seconds = seconds_;
  for (const LoggedLine& line : log_.lines()) {
    if (line.level != LogLevel::Error) continue;
    // The history takes only the first error, cut to its first line; with no newline, find returns
    // npos and substr keeps the whole text.
    entry.error = line.text.substr(0, line.text.find('\n'));
    break;
  }
  entry.ssid = ssid_;
  entry.interface = interface_;
  const std::string problem = AppendHistory(std::move(entry));
  if (!problem.empty()) {
    // u8string yields char8_t in C++20, which does not convert to std::string, so the bytes are
    // copied one by one below.
    const std::u8string path = HistoryFilePath().u8string();
    log_.Log("Не удалось дописать журнал работ " + std::string(path.begin(), path.end()) + ": " +
                 problem,
             LogLevel::Warning);
  }
}

int CommandRun::End(const RunEnding& ending) {
  // Taken once, so a Ctrl-C during the steps below cannot make the history, the closing line, the
  // JSON and the exit code disagree.
  const int status = Status();
  RecordHistory(status);
  const auto& lines = log_.lines();
  // The match is on the start of the logged text, so the message for an absent port has to keep
  // beginning with kPortNotFound.
  if (status != 0 && std::any_of(lines.begin(), lines.end(), [](const LoggedLine& line) {
        return line.text.starts_with(kPortNotFound);
      })) {
    log_.Problem(kSeePortList);
  }
  if (status > 128) {
    log_.Problem(ending.stopped);
  } else if (status == 1 && verdict_ == Verdict::Cancelled) {
    log_.Problem(facts_.boardChanged ? "Отменено: нет подтверждения, работа остановлена на вопросе."
                                     : "Отменено: нет подтверждения, плата не изменялась.");
  } else if (status == 1 && !ending.failed.empty()) {
    log_.Problem(ending.failed);
  } else if (status == 0 && !ending.summary.empty()) {
    log_.Result(ending.summary);
  } else if (status == 0 && log_.options().quiet) {
    log_.Result("Успешно");
  }
  if (log_.options().json) PrintJson(status, ending);
  return status;
}

void CommandRun::PrintJson(int status, const RunEnding& ending) {
  JsonObject json;
  json.Text("command", command_)
      .Text("verdict", VerdictName(status, verdict_))
      .Number("exitCode", static_cast<uint64_t>(status));
  if (file_) json.Text("file", *file_);
  json.Text("port", "COM" + std::to_string(port_.number))
      .Text("device", DeviceBehind(port_.device));
  if (ending.json) ending.json(json);
  json.Real("durationSeconds", seconds_).Raw("log", JsonLogLines(log_));
  // After Share the object goes into the caller's string, which must outlive this call, and
  // nothing is printed here.
  if (json_ != nullptr) {
    *json_ = json.str();
    return;
  }
  std::printf("%s\n", json.str().c_str());
  std::fflush(stdout);
}

}  // namespace corvane::cli
