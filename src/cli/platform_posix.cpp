// The command's platform twin on POSIX terminals (see platform.h).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/platform.h"
#include "ports/port_map.h"
#include "serial/serial_port.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// Unix98 pseudo-terminal slaves, which the simulated boards serve.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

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

volatile sig_atomic_t promptInterrupted = 0;
void OnPromptSignal(int) {
  promptInterrupted = 1;
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

std::atomic<bool> stopSeen{false};

// A terminal by its device numbers, found without opening it: opening a real
// adapter raises DTR and RTS, which resets many boards.
bool IsTerminalDevice(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const unsigned deviceMajor = major(st.st_rdev);
  if (deviceMajor >= kPtySlaveMajorFirst && deviceMajor <= kPtySlaveMajorLast) return true;
  const fs::path subsystem = "/sys/dev/char/" + std::to_string(deviceMajor) + ":" +
                             std::to_string(minor(st.st_rdev)) + "/subsystem";
  std::error_code ec;
  return fs::read_symlink(subsystem, ec).filename() == "tty" && !ec;
}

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

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

std::optional<std::string> PromptWithoutEcho(const char* prompt) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  termios saved{};
  if (tcgetattr(tty, &saved) != 0) {
    ::close(tty);
    return std::nullopt;
  }
  promptInterrupted = 0;
  struct sigaction onSignal {};
  onSignal.sa_handler = OnPromptSignal;  // no SA_RESTART: read returns at once
  struct sigaction oldInt {
  }, oldTerm{};
  sigaction(SIGINT, &onSignal, &oldInt);
  sigaction(SIGTERM, &onSignal, &oldTerm);

  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  tcsetattr(tty, TCSAFLUSH, &quiet);
  (void)!::write(tty, prompt, std::strlen(prompt));

  std::string line;
  bool ok = true;
  for (char c; !promptInterrupted;) {
    const ssize_t got = ::read(tty, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') {
      ok = got > 0;
      break;
    }
    line += c;
  }
  tcsetattr(tty, TCSAFLUSH, &saved);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  if (promptInterrupted) (void)!::write(tty, "\n", 1);
  ::close(tty);
  if (promptInterrupted || !ok) {
    std::memset(line.data(), 0, line.size());
    return std::nullopt;
  }
  return line;
}

// The signals are blocked, not handled: threads started afterwards inherit
// the mask, and the one that asks takes the signal.
void CatchStopRequests() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool StopRequested() {
  if (stopSeen) return true;
  const sigset_t signals = StopSignals();
  const timespec now{0, 0};
  stopSeen = sigtimedwait(&signals, nullptr, &now) > 0;
  return stopSeen;
}

void WaitForStopRequest() {
  const sigset_t signals = StopSignals();
  int signal = 0;
  sigwait(&signals, &signal);
  stopSeen = true;
}

int PortNumberOfDevicePath(const std::string& path, std::string& message) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    message = "Нет такого порта: " + path + " (" + PortErrorText(errno) + ")";
    return 0;
  }
  if (!IsTerminalDevice(st)) {
    message = "Это не последовательный порт: " + path;
    return 0;
  }
  const int number = RegisterPortDevice(path);
  if (number == 0) {
    message = "Не могу внести порт " + path + " в список портов " + PortMapDir().string() + " (" +
              PortErrorText(errno) + ")";
  }
  return number;
}

}  // namespace corvane::cli
