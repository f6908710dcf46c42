// Windows: Ctrl-C, Ctrl-Break and the console's close arrive through the
// console control handler of the platform file; each counts as SIGINT.
#include <csignal>

#include "cli/interrupt_watch.h"
#include "cli/platform.h"

namespace corvane::cli {
namespace {

bool stopped = false;

}  // namespace

void InterruptWatch::Install() {
  CatchStopRequests();
}

bool InterruptWatch::Stopped() {
  if (!stopped) stopped = StopRequested();
  return stopped;
}

int InterruptWatch::Signal() {
  return Stopped() ? SIGINT : 0;
}

}  // namespace corvane::cli
