// The command's platform twin on POSIX terminals (see platform.h).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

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

// The signal that ended the key prompt, 0 while none did, and the terminal the
// prompt hides the typing on: a handler can only reach the prompt through such
// variables.
volatile sig_atomic_t promptSignal = 0;
int promptTerminal = -1;
termios promptSaved{};  // as the user had it
termios promptQuiet{};  // without echo

bool StopsTheProgram(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

// Faults of the program itself: after the terminal is set back, the handler
// returns to the fault, which then takes its default action.
bool IsFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
         signal == SIGTRAP;
}

// Every signal whose default action ends or stops the program (all but KILL
// and STOP, which cannot be caught): the terminal gets its echo back whichever
// of them comes.
std::vector<int> PromptSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE,
                              SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                              SIGIO,   SIGSYS,  SIGTSTP, SIGTTIN, SIGTTOU};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    signals.push_back(signal);
  return signals;
}

void OnPromptSignal(int signal) {
  const int savedErrno = errno;
  tcsetattr(promptTerminal, TCSANOW, &promptSaved);
  if (StopsTheProgram(signal)) {
    // Stop as asked, with the terminal as the user had it; once continued,
    // hide the typing again and go on waiting for the key.
    struct sigaction stop {};
    struct sigaction self {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal, &stop, &self);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(signal, &self, nullptr);
    tcsetattr(promptTerminal, TCSANOW, &promptQuiet);
  } else {
    promptSignal = signal;
  }
  errno = savedErrno;
}

std::atomic<bool> stopSeen{false};

}  // namespace

void PrepareConsole() {}

bool IsTerminal(std::FILE* stream) {
  return stream != nullptr && isatty(fileno(stream)) == 1;
}

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (!IsTerminal(stream) || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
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
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  promptSignal = 0;
  promptTerminal = tty;
  promptSaved = saved;
  promptQuiet = quiet;

  // No SA_RESTART: the wait below returns at once. While one handler runs,
  // the others wait, so that the terminal is set by one at a time.
  const std::vector<int> signals = PromptSignals();
  struct sigaction onSignal {};
  onSignal.sa_handler = OnPromptSignal;
  sigemptyset(&onSignal.sa_mask);
  for (const int signal : signals)
    sigaddset(&onSignal.sa_mask, signal);
  std::vector<struct sigaction> old(signals.size());
  for (size_t i = 0; i < signals.size(); ++i) {
    struct sigaction action = onSignal;
    if (IsFault(signals[i])) action.sa_flags = SA_RESETHAND;
    sigaction(signals[i], &action, &old[i]);
  }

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
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0 || c == '\n') {
      ok = got > 0;
      break;
    }
    line += c;
  }
  tcsetattr(tty, TCSAFLUSH, &saved);
  for (size_t i = 0; i < signals.size(); ++i)
    sigaction(signals[i], &old[i], nullptr);
  PromptAnswer answer;
  answer.signal = promptSignal;
  if (answer.signal != 0) (void)!::write(tty, "\n", 1);
  ::close(tty);
  promptTerminal = -1;
  if (answer.signal == 0 && ok) answer.text = line;
  std::fill(line.begin(), line.end(), '\0');
  return answer;
}

std::optional<std::string> ReadAnswerLine(size_t maxLength, bool (*stopped)()) {
  std::string line;
  while (!stopped()) {
    // A short poll: a stop request that comes while nothing is typed ends the
    // wait, though the read itself would be restarted.
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    if (::poll(&ready, 1, 200) <= 0) continue;
    char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0 && line.empty()) return std::nullopt;
    if (got <= 0) break;
    if (c == '\n') break;
    if (line.size() < maxLength) line += c;
  }
  // A line typed after the stop request is not taken.
  if (stopped()) return std::nullopt;
  return line;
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

// The port map links a device only once it has opened as a serial port. A
// device that is missing or will not open fails the command as a run that
// cannot open its port does; a missing one gets the pointer to the port list.
Result<int> PortNumberOfDevicePath(const std::string& path) {
  std::string message;
  const int number = PortNumberOfDevice(path, message);
  if (number != 0) return number;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) message += std::string("\n") + kSeePortList;
  return Refusal{message, 1};
}

}  // namespace corvane::cli
