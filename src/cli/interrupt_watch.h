// Ctrl-C (and the other ways a terminal session ends a program) during a run:
// the first signal only asks the run to stop at its next safe point, so the
// port is closed and the user is told what state the board is in; a second one,
// of whatever kind, ends the program at once, its ports given back as they were
// found, and so does the first one when the run has not got to it within a
// minute (POSIX). Each platform has its own twin of this file.
#pragma once

namespace corvane::cli {

class InterruptWatch {
 public:
  // Starts watching; later calls do nothing.
  static void Install();
  // True once a stop was asked for.
  static bool Stopped();
  // The number of the signal that asked, for the exit status 128 + signal; 0
  // before any.
  static int Signal();
};

}  // namespace corvane::cli
