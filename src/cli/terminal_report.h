// How the command shows a run: each log line as "HH:MM:SS  text" on standard
// output, coloured by level on a terminal (NO_COLOR turns colour off), and the
// progress as a bar on standard error when that is a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "report/report.h"

namespace corvane::cli {

class TerminalLog : public LogWindow {
 public:
  TerminalLog(std::FILE* out = stdout, std::FILE* bar = stderr);
  void Log(const std::string& text, LogLevel level) override;
  // Draws the progress bar; a no-op when standard error is not a terminal.
  void ShowProgress(uint32_t done, uint32_t total);
  // Removes the bar, if one is shown.
  void ClearProgress();

  bool sawError() const { return sawError_; }

 private:
  std::FILE* out_;
  std::FILE* bar_;
  bool colour_;
  bool barOnTerminal_;
  bool barShown_ = false;
  bool sawError_ = false;
};

// "HH:MM:SS  text" with the local time of now.
std::string FormatLogLine(const std::string& text);

}  // namespace corvane::cli
