#include "cli/sim_serve.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "cli/stop_signals_posix.h"
#include "ports/port_map.h"
#include "serial/serial_port.h"

namespace corvane::cli {

namespace {

// How often the waiting thread looks whether the board stopped by itself.
constexpr long kStopCheckNs = 100'000'000;

// A second Ctrl-C during the shutdown must not kill us once the mask is back.
void DropPendingSignals(const sigset_t& signals) {
  const timespec now{0, 0};
  while (sigtimedwait(&signals, nullptr, &now) > 0) {
  }
}

void WaitForStop(const sigset_t& signals, const std::atomic<bool>& finished) {
  const timespec slice{0, kStopCheckNs};
  while (!finished.load()) {
    if (sigtimedwait(&signals, nullptr, &slice) > 0) return;
  }
}

}  // namespace

int ServeSimulatedBoard(sim::PtyBoard& board, int wantedNumber, const BoardServeFunction& serve,
                        const std::string& description) {
  const int number = board.Register(wantedNumber, description);
  if (number == 0) {
    const std::string reason = PortErrorText(errno);
    if (wantedNumber != 0) {
      std::fprintf(stderr, "Не могу занять порт COM%d: %s\n", wantedNumber, reason.c_str());
    } else {
      std::fprintf(stderr, "Не могу внести порт в список портов %s: %s\n", PortMapDir().c_str(),
                   reason.c_str());
    }
    return 1;
  }
  std::printf("COM%d %s\n", number, board.slavePath().c_str());
  std::fflush(stdout);

  // The signals wait for us here, not in a handler: the serving thread
  // inherits the blocked mask, so none of them kills the process midway.
  const sigset_t signals = StopSignalSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::thread server([&] {
    serve(stop);
    finished = true;
  });
  WaitForStop(signals, finished);
  stop = true;
  server.join();
  board.Unregister();
  DropPendingSignals(signals);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return 0;
}

int ServeNewBoard(int wantedNumber, uint32_t paceBaud, const NewBoardServeFunction& serve,
                  const std::string& description) {
  sim::PtyBoard board;
  if (!board.Create()) {
    std::perror("Не могу создать псевдотерминал");
    return 1;
  }
  board.SetPacing(paceBaud);
  return ServeSimulatedBoard(
      board, wantedNumber, [&](const std::atomic<bool>& stop) { serve(board, stop); }, description);
}

int RefuseOption(const char* what, const std::string& value) {
  std::fprintf(stderr, "%s: %s\n", what, value.c_str());
  return 2;
}

}  // namespace corvane::cli
