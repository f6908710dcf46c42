// The terminal that the runs of several boards share when one command works on
// them at once. Each run's lines come with its port in front ("COM4 │ ..."),
// whole, one at a time from whichever thread; progress is one line per board
// kept below the log on a terminal (a bar each, redrawn in place), and
// "COM4 Запись: 40%" at each tenth of the way otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "report/report.h"

namespace corvane::cli {

class BoardConsole {
 public:
  // One board per name, in the order the progress lines show them. With
  // quiet, no progress is shown.
  BoardConsole(std::FILE* err, std::vector<std::string> names, bool quiet);

  // A whole line to stream; the progress lines are taken off the terminal
  // while it goes out and drawn again below it.
  void Print(std::FILE* stream, const std::string& line, LogLevel level, bool colour);
  // stage: the stage the board's run is in (StageOf), empty when none was named.
  void Progress(size_t board, const std::string& stage, uint32_t done, uint32_t total);
  // Takes the progress lines off the terminal for good (before the closing table).
  void Finish();

 private:
  struct Board {
    std::string name;
    int percent = -1;  // -1: no progress yet
    int lastTenth = -1;
    uint32_t lastDone = 0;
    std::string stage;
  };
  void Erase();
  void Draw();

  std::mutex mutex_;
  std::FILE* err_;
  std::vector<Board> boards_;
  bool quiet_;
  bool bars_;
  bool finished_ = false;
  int drawn_ = 0;  // progress lines on the terminal now
};

}  // namespace corvane::cli
