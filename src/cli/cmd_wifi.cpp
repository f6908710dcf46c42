// `corvane wifi`: set the Wi-Fi network of a V20 board through its console.
// The key never comes from the command line, where other users of the
// machine can read it: it comes from a file, from standard input, or from a
// prompt that does not echo.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/port_argument.h"
#include "cli/terminal_report.h"
#include "console/code_page.h"
#include "console/config_job.h"
#include "console/console_text.h"

namespace corvane::cli {
namespace {

struct WifiOptions {
  std::string port;
  std::string ssid;
  std::string interface;
  std::string keyFile;
  std::string codePage = kDefaultConsoleCodePage;
  bool verbose = false;
};

// The end message of the run; the command only needs to know it came.
class DoneFlag : public ConfigPageWindow {
 public:
  void ConfigDone(const ConfigJob&) override { done_ = true; }
  bool done() const { return done_; }

 private:
  bool done_ = false;
};

// Board output reaches the log lines as it came; before it goes to a terminal,
// control bytes other than line ends and tabs become "?", so that a board
// cannot send escape sequences to the user's terminal.
class TerminalSafeLog : public LogWindow {
 public:
  explicit TerminalSafeLog(LogWindow& out) : out_(out) {}
  void Log(const std::string& text, LogLevel level) override {
    std::string shown = text;
    for (char& c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\r' && c != '\n' && c != '\t') || byte == 0x7F) c = '?';
    }
    out_.Log(shown, level);
  }

 private:
  LogWindow& out_;
};

// The first line of a text, without its line end.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Longer than any Wi-Fi key (at most 63 characters, or 64 hex digits); a
// first line beyond it is not a key, and reading stops there.
constexpr size_t kKeyLineLimit = 256;

// The first line of what fd gives, without its line end, read byte by byte so
// that nothing past it is taken. Empty optional with errno set on a failed read;
// `tooLong` when no line end came within kKeyLineLimit bytes.
std::optional<std::string> ReadFirstLine(int fd, bool& tooLong) {
  tooLong = false;
  std::string line;
  for (char c;;) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0 || c == '\n') break;
    if (line.size() == kKeyLineLimit) {
      tooLong = true;
      break;
    }
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The key from the first line of a regular file. A folder, a device or a FIFO
// is refused before anything is read: /dev/zero never ends, a FIFO may never
// answer. Prints why on failure.
std::optional<std::string> ReadKeyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  const char* reason = nullptr;
  if (fd < 0 || fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    reason = "это папка, а нужен файл с ключом в первой строке";
  } else if (!S_ISREG(info.st_mode)) {
    reason = "это не обычный файл; ключ читается из файла или со стандартного ввода";
  }
  std::optional<std::string> key;
  bool tooLong = false;
  if (reason == nullptr) {
    key = ReadFirstLine(fd, tooLong);
    if (!key) reason = std::strerror(errno);
  }
  if (fd >= 0) ::close(fd);
  if (reason != nullptr) {
    std::fprintf(stderr, "Не могу прочитать файл ключа %s: %s\n", path.c_str(), reason);
    return std::nullopt;
  }
  if (tooLong) {
    std::fprintf(stderr, "Первая строка файла ключа %s длиннее %zu байт: это не ключ WiFi\n",
                 path.c_str(), kKeyLineLimit);
    return std::nullopt;
  }
  return key;
}

std::optional<std::string> ReadKeyFromStandardInput() {
  bool tooLong = false;
  auto key = ReadFirstLine(STDIN_FILENO, tooLong);
  if (!key) {
    std::fprintf(stderr, "Не могу прочитать ключ со стандартного ввода: %s\n",
                 std::strerror(errno));
  } else if (tooLong) {
    std::fprintf(stderr, "Первая строка стандартного ввода длиннее %zu байт: это не ключ WiFi\n",
                 kKeyLineLimit);
    key.reset();
  }
  return key;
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

// What the prompt gave: the key, or the signal that ended it (0: none).
struct PromptResult {
  std::optional<std::string> key;
  int signal = 0;
};

// Asks on the terminal with echo off; the terminal and the signal handlers are
// set back on every path, also when a signal ends the prompt.
PromptResult PromptForKey() {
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
  constexpr char kPrompt[] = "Ключ: ";
  (void)!::write(tty, kPrompt, sizeof kPrompt - 1);

  std::string line;
  bool ok = false;
  // A short poll, so that a signal between the check and the read cannot
  // leave the prompt waiting with echo off.
  while (promptSignal == 0 && line.size() <= kKeyLineLimit) {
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
  PromptResult result;
  result.signal = promptSignal;
  if (result.signal != 0) (void)!::write(tty, "\n", 1);
  ::close(tty);
  if (result.signal == 0 && ok) result.key = FirstLine(line);
  std::fill(line.begin(), line.end(), '\0');
  return result;
}

// The key, or nothing and the exit status to end with: 2, or 128 plus the
// signal that ended the prompt.
std::optional<std::string> ReadKey(const WifiOptions& options, int& status) {
  status = 2;
  if (!options.keyFile.empty()) return ReadKeyFile(options.keyFile);
  if (isatty(STDIN_FILENO) != 1) return ReadKeyFromStandardInput();
  PromptResult prompt = PromptForKey();
  if (!prompt.key) std::fprintf(stderr, "Ключ не введён\n");
  if (prompt.signal != 0) status = 128 + prompt.signal;
  return std::move(prompt.key);
}

int RunWifi(const WifiOptions& options) {
  const bool rsGate = options.interface == "rsgate";
  std::string message;
  const PortIdentity port = ParsePortArgument(options.port, message);
  if (port.number == 0) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
  }
  if (!IsKnownCodePage(options.codePage)) {
    std::fprintf(stderr, "Неизвестная кодовая страница: %s\n", options.codePage.c_str());
    return 2;
  }
  if (rsGate && options.ssid.empty()) {
    std::fprintf(stderr, "Имя WiFi не может быть пустым\n");
    return 2;
  }

  ConfigJob job;
  job.ssid = options.ssid;
  job.menuKeys = MenuKeysFor(rsGate);
  job.codePage = options.codePage;
  // The name is refused before the key is asked for.
  if (const std::string refusal = CheckConsoleText(job); !refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 2;
  }
  if (rsGate) {
    // Only RsGate sends the key, so only then is it asked for.
    int status = 2;
    auto key = ReadKey(options, status);
    if (!key) return status;
    job.key = std::move(*key);
    if (job.key.empty()) {
      std::fprintf(stderr, "Ключ не может быть пустым\n");
      return 2;
    }
    if (const std::string refusal = CheckConsoleText(job); !refusal.empty()) {
      std::fprintf(stderr, "%s\n", refusal.c_str());
      std::fill(job.key.begin(), job.key.end(), '\0');
      return 2;
    }
  }
  TerminalLog terminal;
  TerminalSafeLog log(terminal);
  DoneFlag done;
  job.logWindow = &log;
  job.pageWindow = &done;
  job.portNumber = port.number;
  job.portDevice = port.device;
  job.verbose = options.verbose;
  const int result = RunConfigJob(job);
  std::fill(job.key.begin(), job.key.end(), '\0');
  return result == 0 && done.done() ? 0 : 1;
}

}  // namespace

Command AddWifiCommand(CLI::App& root) {
  auto options = std::make_shared<WifiOptions>();
  CLI::App* app = root.add_subcommand(
      "wifi",
      "Set the Wi-Fi network of a V20 board through its console. The key is read from "
      "--key-file, else from standard input when it is not a terminal, else asked for "
      "without echo; it is never taken from the command line.");
  app->add_option("--port", options->port, "Port: a number, a COM name or a device path")
      ->required();
  app->add_option("--ssid", options->ssid, "Network name (needed for rsgate)");
  app->add_option("--interface", options->interface, "Interface mode: rsgate or pppos")
      ->required()
      ->transform(CLI::IsMember({"rsgate", "pppos"}, CLI::ignore_case));
  app->add_option("--key-file", options->keyFile, "File whose first line is the network key");
  app->add_option("--code-page", options->codePage,
                  "Code page of the board's console (default CP1251)");
  app->add_flag("--verbose", options->verbose, "Log what is sent, awaited and received");
  return {app, [options, app] {
            if (options->interface == "rsgate" && app->count("--ssid") == 0) {
              std::fprintf(stderr, "Для rsgate нужно имя сети: --ssid\n");
              return 2;
            }
            return RunWifi(*options);
          }};
}

}  // namespace corvane::cli
