// How the command shows a run. Results and the run's ordinary lines go to
// standard output; errors, warnings, the progress and the serial trace to
// standard error, so that a script can keep what it reads apart from what a
// person watches. Each log line is "HH:MM:SS  text", coloured by level on a
// terminal (NO_COLOR turns colour off).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "report/report.h"

namespace corvane::cli {

class BoardConsole;

// The output options every job shares.
struct OutputOptions {
  bool quiet = false;  // only errors and the verdict
  int verbose = 0;     // how many -v
  bool json = false;   // one JSON object at the end on standard output, nothing else there
};

struct LoggedLine {
  LogLevel level;
  std::string text;
};

class TerminalLog : public LogWindow {
 public:
  TerminalLog(std::FILE* out = stdout, std::FILE* err = stderr, OutputOptions options = {});
  void Log(const std::string& text, LogLevel level) override;
  // A bar when standard error is a terminal; otherwise a plain line at every
  // tenth of the way ("Запись: 40%"), unless quiet.
  void ShowProgress(uint32_t done, uint32_t total);
  // Removes the bar, if one is shown.
  void ClearProgress();

  // The command's own lines, not the run's: a result (standard output, shown
  // also when quiet, not in JSON mode) and a problem (standard error, always).
  void Result(const std::string& text);
  void Problem(const std::string& text);

  // Called before anything is printed: the serial trace prints what it holds
  // first, so that the bytes show before the lines they led to.
  void SetBeforePrint(std::function<void()> call) { beforePrint_ = std::move(call); }

  // One of several boards at once: every line goes out through console with
  // prefix before each of its lines, and progress is the board's own line there.
  void Share(BoardConsole* console, size_t board, std::string prefix) {
    console_ = console;
    board_ = board;
    prefix_ = std::move(prefix);
  }

  bool sawError() const { return sawError_; }
  // True once a stage moved past its start: the board may have changed.
  bool sawProgress() const { return sawProgress_; }
  const std::vector<LoggedLine>& lines() const { return lines_; }
  const OutputOptions& options() const { return options_; }

 private:
  void Print(std::FILE* stream, const std::string& text, LogLevel level);
  void Emit(std::FILE* stream, const std::string& line, LogLevel level, bool colour);

  std::FILE* out_;
  std::FILE* err_;
  OutputOptions options_;
  bool colourOut_;
  bool colourErr_;
  bool barOnTerminal_;
  bool barShown_ = false;
  bool sawError_ = false;
  bool sawProgress_ = false;
  int lastTenth_ = -1;
  uint32_t lastDone_ = 0;
  std::string stage_;  // the stage the progress belongs to, from the last line that named one
  std::vector<LoggedLine> lines_;
  std::function<void()> beforePrint_;
  BoardConsole* console_ = nullptr;
  size_t board_ = 0;
  std::string prefix_;
};

// The stage a log line of a run starts ("Стирание", "Запись", "Проверка",
// "Чтение", "Снятие защиты"), or empty: the plain progress lines name it.
std::string StageOf(const std::string& text, LogLevel level);

// "Запись: 40%", or "Выполнено 40%" before any stage was named.
std::string ProgressLine(const std::string& stage, int percent);

// "HH:MM:SS  text" with the local time of now.
std::string FormatLogLine(const std::string& text);

// "info", "success", "warning", "error" or "detail".
const char* LevelName(LogLevel level);

}  // namespace corvane::cli
