#include <signal.h>

#include "cli/interrupt_watch.h"
#include "cli/stop_signals_posix.h"

namespace corvane::cli {
namespace {

volatile sig_atomic_t caught = 0;
bool installed = false;

void OnSignal(int number) {
  caught = number;
}

}  // namespace

void InterruptWatch::Install() {
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a port call in progress carries on and the run notices the stop
  // at its next check; SA_RESETHAND: a second signal takes the default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int number : kStopSignals)
    sigaction(number, &action, nullptr);
}

bool InterruptWatch::Stopped() {
  return caught != 0;
}

int InterruptWatch::Signal() {
  return caught;
}

}  // namespace corvane::cli
