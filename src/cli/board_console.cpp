#include "cli/board_console.h"

#include <algorithm>

#include "cli/platform.h"
#include "cli/terminal_report.h"

namespace corvane::cli {

BoardConsole::BoardConsole(std::FILE* err, std::vector<std::string> names, bool quiet)
    : err_(err), quiet_(quiet), bars_(IsTerminal(err)) {
  for (std::string& name : names)
    boards_.push_back({std::move(name), -1, -1, 0, {}});
}

void BoardConsole::Erase() {
  if (drawn_ == 0) return;
  EraseLinesAbove(err_, drawn_);
  drawn_ = 0;
}

void BoardConsole::Draw() {
  if (!bars_ || finished_ || quiet_) return;
  size_t width = 0;
  for (const Board& board : boards_)
    width = std::max(width, board.name.size());
  constexpr int kWidth = 40;
  for (const Board& board : boards_) {
    if (board.percent < 0) continue;
    std::string bar(kWidth, '.');
    std::fill_n(bar.begin(), board.percent * kWidth / 100, '#');
    std::fprintf(err_, "%-*s [%s] %3d%% %s\n", static_cast<int>(width), board.name.c_str(),
                 bar.c_str(), board.percent, board.stage.c_str());
    ++drawn_;
  }
  std::fflush(err_);
}

void BoardConsole::Print(std::FILE* stream, const std::string& line, LogLevel level, bool colour) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Erase();
  // What went to the other stream first shows first.
  std::fflush(stream == err_ ? stdout : err_);
  WriteLine(stream, line, level, colour);
  Draw();
}

void BoardConsole::Progress(size_t index, const std::string& stage, uint32_t done, uint32_t total) {
  if (total == 0 || quiet_ || index >= boards_.size()) return;
  const int percent = static_cast<int>(static_cast<uint64_t>(done) * 100 / total);
  const std::lock_guard<std::mutex> lock(mutex_);
  Board& board = boards_[index];
  if (bars_) {
    if (percent == board.percent && stage == board.stage) return;
    board.percent = percent;
    board.stage = stage;
    Erase();
    Draw();
    return;
  }
  // A new stage starts again from 0.
  if (done < board.lastDone || stage != board.stage) board.lastTenth = -1;
  board.lastDone = done;
  board.stage = stage;
  const int tenth = percent / 10;
  if (tenth <= board.lastTenth) return;
  board.lastTenth = tenth;
  WriteLine(err_, board.name + " " + ProgressLine(stage, tenth * 10), LogLevel::Info, false);
}

void BoardConsole::Finish() {
  const std::lock_guard<std::mutex> lock(mutex_);
  Erase();
  finished_ = true;
}

}  // namespace corvane::cli
