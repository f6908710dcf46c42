#include <signal.h>

#include "cli/interrupt_watch.h"
#include "cli/stop_signals_posix.h"
#include "serial/line_restore_posix.h"

namespace corvane::cli {
namespace {

volatile sig_atomic_t caught = 0;
bool installed = false;

// The first stop request is noted for the run; any second one, of whatever
// kind, ends the program at once by that signal's default action, the ports'
// lines given back as they were found first. The stop signals are blocked
// while a handler runs, so the raised signal arrives as the handler returns.
void OnSignal(int number) {
  if (caught == 0) {
    caught = number;
    return;
  }
  RestoreOpenPortLines();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
  raise(number);
}

}  // namespace

void InterruptWatch::Install() {
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_mask = StopSignalSet();
  // SA_RESTART: a port call in progress carries on and the run notices the stop
  // at its next check.
  action.sa_flags = SA_RESTART;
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
