// The signals that ask the command to stop: Ctrl-C, kill's default, and the
// terminal going away. Whoever waits for them, catches them or blocks them
// takes the same ones from here.
#pragma once

#include <signal.h>

namespace corvane::cli {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

inline sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kStopSignals)
    sigaddset(&set, number);
  return set;
}

}  // namespace corvane::cli
