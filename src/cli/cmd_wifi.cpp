// `corvane wifi`: set the Wi-Fi network of a V20 board through its console.
// The key never comes from the command line, where other users of the
// machine can read it: it comes from a file, from standard input, or from a
// prompt that does not echo.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/port_argument.h"
#include "cli/terminal_report.h"
#include "console/code_page.h"
#include "console/config_job.h"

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

std::optional<std::string> ReadKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return FirstLine(text);
}

volatile sig_atomic_t promptInterrupted = 0;
void OnPromptSignal(int) {
  promptInterrupted = 1;
}

// Asks on the terminal with echo off; the terminal is set back on every path,
// also when the user interrupts.
std::optional<std::string> PromptForKey() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  termios saved{};
  if (tcgetattr(tty, &saved) != 0) {
    ::close(tty);
    return std::nullopt;
  }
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
  constexpr char kPrompt[] = "Ключ: ";
  (void)!::write(tty, kPrompt, sizeof kPrompt - 1);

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
  return FirstLine(line);
}

std::optional<std::string> ReadKey(const WifiOptions& options) {
  if (!options.keyFile.empty()) {
    auto key = ReadKeyFile(options.keyFile);
    if (!key) {
      std::fprintf(stderr, "Не могу прочитать файл ключа %s: %s\n", options.keyFile.c_str(),
                   std::strerror(errno));
    }
    return key;
  }
  if (isatty(STDIN_FILENO) != 1) {
    const std::string text{std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>()};
    return FirstLine(text);
  }
  auto key = PromptForKey();
  if (!key) std::fprintf(stderr, "Ключ не введён\n");
  return key;
}

bool HasControlCharacter(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') return true;
  }
  return false;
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
  if (rsGate && HasControlCharacter(options.ssid)) {
    std::fprintf(stderr, "Имя WiFi содержит управляющие символы\n");
    return 2;
  }

  ConfigJob job;
  if (rsGate) {
    // Only RsGate sends the key, so only then is it asked for.
    auto key = ReadKey(options);
    if (!key) return 2;
    if (HasControlCharacter(*key)) {
      std::fprintf(stderr, "Ключ содержит управляющие символы\n");
      return 2;
    }
    job.key = std::move(*key);
  }
  TerminalLog terminal;
  TerminalSafeLog log(terminal);
  DoneFlag done;
  job.logWindow = &log;
  job.pageWindow = &done;
  job.ssid = options.ssid;
  job.menuKeys = MenuKeysFor(rsGate);
  job.portNumber = port.number;
  job.portDevice = port.device;
  job.verbose = options.verbose;
  job.codePage = options.codePage;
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
