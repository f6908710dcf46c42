#include "cli/terminal_report.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "cli/board_console.h"
#include "cli/platform.h"

namespace corvane::cli {
namespace {

bool Colour(std::FILE* stream) {
  return IsTerminal(stream) && std::getenv("NO_COLOR") == nullptr;
}

}  // namespace

std::string StageOf(const std::string& text, LogLevel level) {
  if (level != LogLevel::Info && level != LogLevel::Warning) return {};
  // The line that starts a stage, and the stage's name in the progress lines.
  static constexpr std::pair<const char*, const char*> kStarts[] = {
      {"Стирание", "Стирание"}, {"Запись", "Запись"}, {"Сравнение", "Проверка"},
      {"Проверка", "Проверка"}, {"Чтение", "Чтение"}, {"Снятие защиты", "Снятие защиты"},
  };
  for (const auto& [start, stage] : kStarts) {
    if (text.starts_with(start)) return stage;
  }
  return {};
}

std::string ProgressLine(const std::string& stage, int percent) {
  return (stage.empty() ? std::string("Выполнено ") : stage + ": ") + std::to_string(percent) + "%";
}

std::string FormatLogLine(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  return std::string(stamp) + "  " + text;
}

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Success:
      return "success";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
    case LogLevel::Detail:
      return "detail";
    case LogLevel::Info:
      break;
  }
  return "info";
}

TerminalLog::TerminalLog(std::FILE* out, std::FILE* err, OutputOptions options)
    : out_(out),
      err_(err),
      options_(options),
      colourOut_(Colour(out)),
      colourErr_(Colour(err)),
      barOnTerminal_(IsTerminal(err)) {}

void TerminalLog::Print(std::FILE* stream, const std::string& text, LogLevel level) {
  if (beforePrint_) beforePrint_();
  ClearProgress();
  const std::string line = FormatLogLine(text);
  Emit(stream, line, level, stream == out_ ? colourOut_ : colourErr_);
}

void TerminalLog::Emit(std::FILE* stream, const std::string& line, LogLevel level, bool colour) {
  if (console_ == nullptr) {
    WriteLine(stream, line, level, colour);
    return;
  }
  std::string prefixed = prefix_;
  for (const char c : line) {
    prefixed += c;
    if (c == '\n') prefixed += prefix_;
  }
  console_->Print(stream, prefixed, level, colour);
}

void TerminalLog::Log(const std::string& text, LogLevel level) {
  lines_.push_back({level, text});
  const bool problem = level == LogLevel::Error || level == LogLevel::Warning;
  if (level == LogLevel::Error) sawError_ = true;
  if (std::string stage = StageOf(text, level); !stage.empty()) {
    stage_ = std::move(stage);
    lastTenth_ = -1;
    lastDone_ = 0;
  }
  if (options_.quiet && level != LogLevel::Error) return;
  // In JSON mode standard output carries the object alone.
  Print(problem || options_.json ? err_ : out_, text, level);
}

void TerminalLog::Result(const std::string& text) {
  if (options_.json) return;
  if (beforePrint_) beforePrint_();
  ClearProgress();
  Emit(out_, text, LogLevel::Info, false);
}

void TerminalLog::Problem(const std::string& text) {
  if (beforePrint_) beforePrint_();
  ClearProgress();
  Emit(err_, text, LogLevel::Warning, colourErr_);
}

void TerminalLog::ShowProgress(uint32_t done, uint32_t total) {
  if (total == 0) return;
  if (done > 0) sawProgress_ = true;
  if (console_ != nullptr) {
    console_->Progress(board_, stage_, done, total);
    return;
  }
  const uint64_t percent = static_cast<uint64_t>(done) * 100 / total;
  if (!barOnTerminal_) {
    // A new stage starts again from 0.
    if (done < lastDone_) lastTenth_ = -1;
    lastDone_ = done;
    const int tenth = static_cast<int>(percent / 10);
    if (options_.quiet || tenth <= lastTenth_) return;
    lastTenth_ = tenth;
    if (beforePrint_) beforePrint_();
    WriteLine(err_, ProgressLine(stage_, tenth * 10), LogLevel::Info, false);
    return;
  }
  if (options_.quiet) return;
  constexpr int kWidth = 40;
  const uint64_t filled = static_cast<uint64_t>(done) * kWidth / total;
  std::string bar(kWidth, '.');
  for (uint64_t i = 0; i < filled && i < kWidth; ++i)
    bar[i] = '#';
  std::fprintf(err_, "\r[%s] %3u%% %s", bar.c_str(), static_cast<unsigned>(percent),
               stage_.c_str());
  std::fflush(err_);
  barShown_ = true;
}

void TerminalLog::ClearProgress() {
  if (!barShown_) return;
  EraseLine(err_);
  barShown_ = false;
}

}  // namespace corvane::cli
