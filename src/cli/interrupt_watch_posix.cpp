#include <signal.h>
#include <unistd.h>

#include "cli/interrupt_watch.h"
#include "cli/stop_signals_posix.h"
#include "serial/line_restore_posix.h"

namespace corvane::cli {
namespace {

volatile sig_atomic_t caught = 0;
bool installed = false;

// A stop the run has not got to in this time (a call waiting on something that
// never comes) ends the program as a second request would. The longest wait a
// run makes without looking for a stop, a mass erase, is 40 s.
constexpr unsigned kStopGraceSeconds = 60;

// Ends the program by the signal's default action, the ports' lines given back
// as they were found first. The stop signals are blocked while a handler runs,
// so the raised signal arrives as the handler returns.
void EndNow(int number) {
  RestoreOpenPortLines();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
  raise(number);
}

// The first stop request is noted for the run; any second one, of whatever
// kind, or the grace time running out, ends the program at once.
void OnSignal(int number) {
  if (caught == 0) {
    caught = number;
    alarm(kStopGraceSeconds);
    return;
  }
  EndNow(number);
}

void OnGraceOver(int) {
  if (caught != 0) EndNow(caught);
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
  action.sa_handler = OnGraceOver;
  sigaction(SIGALRM, &action, nullptr);
}

bool InterruptWatch::Stopped() {
  return caught != 0;
}

int InterruptWatch::Signal() {
  return caught;
}

}  // namespace corvane::cli
