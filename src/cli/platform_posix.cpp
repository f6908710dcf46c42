// The command's platform twin on POSIX terminals (see platform.h).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

#include "cli/platform.h"
#include "cli/stop_signals_posix.h"
#include "ports/port_map.h"
#include "serial/serial_port.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

const char* ColourOf(LogLevel level) {
  switch (level) {
    case LogLevel::Success:
      return "\033[1;32m";
    case LogLevel::Warning:
      return "\033[1;33m";
    case LogLevel::Error:
      return "\033[1;31m";
    case LogLevel::Detail:
      return "\033[90m";
    case LogLevel::Info:
      break;
  }
  return "\033[1m";
}

// The signal that ended the key prompt, 0 while none did. A handler can only
// reach the prompt through such a flag.
volatile sig_atomic_t promptSignal = 0;
void OnPromptSignal(int signal) {
  promptSignal = signal;
}

// Every signal whose default ends the program while the user types: the
// terminal must get its echo back whichever of them comes.
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};

std::atomic<bool> stopSeen{false};

}  // namespace

void PrepareConsole() {}

bool IsTerminal(std::FILE* stream) {
  return stream != nullptr && isatty(fileno(stream)) == 1;
}

bool StandardInputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

void WriteLine(std::FILE* stream, const std::string& text, LogLevel level, bool colour) {
  if (colour) {
    std::fprintf(stream, "%s%s\033[0m\n", ColourOf(level), text.c_str());
  } else {
    std::fprintf(stream, "%s\n", text.c_str());
  }
  std::fflush(stream);
}

void EraseLine(std::FILE* stream) {
  std::fprintf(stream, "\r\033[K");
  std::fflush(stream);
}

void EraseLinesAbove(std::FILE* stream, int lines) {
  if (lines <= 0) return;
  std::fprintf(stream, "\033[%dA\r\033[J", lines);
  std::fflush(stream);
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

PromptAnswer PromptWithoutEcho(const char* prompt, size_t maxLength) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return {};
  termios saved{};
  if (tcgetattr(tty, &saved) != 0) {
    ::close(tty);
    return {};
  }
  promptSignal = 0;
  struct sigaction onSignal {};
  onSignal.sa_handler = OnPromptSignal;  // no SA_RESTART: the wait below returns at once
  struct sigaction old[std::size(kPromptSignals)]{};
  for (size_t i = 0; i < std::size(kPromptSignals); ++i)
    sigaction(kPromptSignals[i], &onSignal, &old[i]);

  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  tcsetattr(tty, TCSAFLUSH, &quiet);
  (void)!::write(tty, prompt, std::strlen(prompt));

  std::string line;
  bool ok = false;
  // A short poll, so that a signal between the check and the read cannot
  // leave the prompt waiting with echo off.
  while (promptSignal == 0 && line.size() <= maxLength) {
    pollfd ready{tty, POLLIN, 0};
    if (::poll(&ready, 1, 200) <= 0) continue;
    char c = 0;
    const ssize_t got = ::read(tty, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') {
      ok = got > 0;
      break;
    }
    line += c;
  }
  tcsetattr(tty, TCSAFLUSH, &saved);
  for (size_t i = 0; i < std::size(kPromptSignals); ++i)
    sigaction(kPromptSignals[i], &old[i], nullptr);
  PromptAnswer answer;
  answer.signal = promptSignal;
  if (answer.signal != 0) (void)!::write(tty, "\n", 1);
  ::close(tty);
  if (answer.signal == 0 && ok) answer.text = line;
  std::fill(line.begin(), line.end(), '\0');
  return answer;
}

// The signals are blocked, not handled: threads started afterwards inherit
// the mask, and the one that asks takes the signal.
void CatchStopRequests() {
  const sigset_t signals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool StopRequested() {
  if (stopSeen) return true;
  const sigset_t signals = StopSignalSet();
  const timespec now{0, 0};
  stopSeen = sigtimedwait(&signals, nullptr, &now) > 0;
  return stopSeen;
}

void WaitForStopRequest() {
  const sigset_t signals = StopSignalSet();
  int signal = 0;
  sigwait(&signals, &signal);
  stopSeen = true;
}

// The port map links a device only once it has opened as a serial port.
Result<int> PortNumberOfDevicePath(const std::string& path) {
  std::string message;
  const int number = PortNumberOfDevice(path, message);
  if (number == 0) return Refusal{message};
  return number;
}

}  // namespace corvane::cli
