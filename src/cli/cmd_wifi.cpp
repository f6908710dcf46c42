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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt_watch.h"
#include "cli/job_output.h"
#include "cli/json_text.h"
#include "cli/port_choice.h"
#include "cli/serial_trace.h"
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
  OutputOptions output;  // -v: the "Подробно" lines; -vv: also the serial trace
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
  const PortIdentity port = ChoosePort(options.port, message);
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
  TerminalLog terminal(stdout, stderr, options.output);
  TerminalSafeLog log(terminal);
  DoneFlag done;
  SerialTrace trace(stderr);
  job.logWindow = &log;
  job.pageWindow = &done;
  job.ssid = options.ssid;
  job.menuKeys = MenuKeysFor(rsGate);
  job.portNumber = port.number;
  job.portDevice = port.device;
  job.verbose = options.output.verbose > 0;
  job.codePage = options.codePage;
  job.stopCheck = InterruptedStopCheck;
  if (options.output.verbose > 1) {
    // The key goes over the line in the console's code page; so it is masked.
    std::string secret = PromptAnswerText(job.key, job.codePage);
    trace.SetSecret(secret);
    std::fill(secret.begin(), secret.end(), '\0');
    job.trace = &trace;
    terminal.SetBeforePrint([&trace] { trace.Release(); });
  }

  InterruptWatch::Install();
  const auto start = std::chrono::steady_clock::now();
  const int result = RunConfigJob(job);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  trace.Flush();
  trace.SetSecret({});
  std::fill(job.key.begin(), job.key.end(), '\0');

  int status = result == 0 && done.done() ? 0 : 1;
  if (status != 0 && InterruptWatch::Stopped()) {
    status = InterruptedStatus();
    terminal.Problem(
        "Настройка прервана. Часть настроек могла уже дойти до платы: запустите настройку "
        "снова.");
  } else if (status == 0 && options.output.quiet) {
    terminal.Result("Успешно");
  }
  if (options.output.json) {
    JsonObject json;
    json.Text("command", "wifi")
        .Text("verdict", status == 0    ? "succeeded"
                         : status > 128 ? "stopped"
                                        : "failed")
        .Number("exitCode", static_cast<uint64_t>(status))
        .Text("port", "COM" + std::to_string(port.number))
        .Text("device", port.device)
        .Text("interface", options.interface)
        .Text("ssid", options.ssid)
        .Real("durationSeconds", seconds)
        .Raw("log", JsonLogLines(terminal));
    std::printf("%s\n", json.str().c_str());
    std::fflush(stdout);
  }
  return status;
}

}  // namespace

Command AddWifiCommand(CLI::App& root) {
  auto options = std::make_shared<WifiOptions>();
  CLI::App* app = root.add_subcommand(
      "wifi",
      "Настроить сеть Wi-Fi платы V20 через её консоль. Ключ читается из --key-file, иначе "
      "со стандартного ввода, если это не терминал, иначе запрашивается без эха; из "
      "командной строки он не берётся никогда.");
  app->add_option("-p,--port", options->port,
                  "Порт: номер, имя COM или путь устройства; можно не указывать, если порт один");
  app->add_option("--ssid", options->ssid, "Имя сети (нужно для rsgate)");
  app->add_option("--interface", options->interface, "Режим интерфейса: rsgate или pppos")
      ->required()
      ->transform(CLI::IsMember({"rsgate", "pppos"}, CLI::ignore_case));
  app->add_option("--key-file", options->keyFile, "Файл, первая строка которого — ключ сети");
  app->add_option("--code-page", options->codePage,
                  "Кодовая страница консоли платы (по умолчанию CP1251)");
  app->add_flag("-q,--quiet", options->output.quiet, "Выводить только ошибки и итог");
  app->add_flag("-v,--verbose", options->output.verbose,
                "Подробно: что отправлено, что ожидается и что получено; -vv: ещё и обмен по "
                "порту байт за байтом (ключ скрыт)");
  app->add_flag("--json", options->output.json,
                "В конце вывести один объект JSON для сценариев (итог, порт, время, строки "
                "журнала)");
  return {app, [options, app] {
            if (options->interface == "rsgate" && app->count("--ssid") == 0) {
              std::fprintf(stderr, "Для rsgate нужно имя сети: --ssid\n");
              return 2;
            }
            return RunWifi(*options);
          }};
}

}  // namespace corvane::cli
