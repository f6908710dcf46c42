#include "cli/terminal_report.h"

#include <cstdlib>
#include <ctime>

#include "cli/platform.h"

namespace corvane::cli {

std::string FormatLogLine(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  return std::string(stamp) + "  " + text;
}

TerminalLog::TerminalLog(std::FILE* out, std::FILE* bar)
    : out_(out),
      bar_(bar),
      colour_(IsTerminal(out) && std::getenv("NO_COLOR") == nullptr),
      barOnTerminal_(IsTerminal(bar)) {}

void TerminalLog::Log(const std::string& text, LogLevel level) {
  ClearProgress();
  if (level == LogLevel::Error) sawError_ = true;
  const std::string line = FormatLogLine(text);
  WriteLine(out_, line, level, colour_);
}

void TerminalLog::ShowProgress(uint32_t done, uint32_t total) {
  if (!barOnTerminal_ || total == 0) return;
  constexpr int kWidth = 40;
  const uint64_t filled = static_cast<uint64_t>(done) * kWidth / total;
  const uint64_t percent = static_cast<uint64_t>(done) * 100 / total;
  std::string bar(kWidth, '.');
  for (uint64_t i = 0; i < filled && i < kWidth; ++i)
    bar[i] = '#';
  std::fprintf(bar_, "\r[%s] %3u%%", bar.c_str(), static_cast<unsigned>(percent));
  std::fflush(bar_);
  barShown_ = true;
}

void TerminalLog::ClearProgress() {
  if (!barShown_) return;
  EraseLine(bar_);
  barShown_ = false;
}

}  // namespace corvane::cli
