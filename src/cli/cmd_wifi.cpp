// `corvane wifi`: set the Wi-Fi network of a V20 board through its console.
// The key never comes from the command line, where other users of the
// machine can read it: it comes from a file, from standard input, or from a
// prompt that does not echo.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "cli/platform.h"
#include "cli/port_argument.h"
#include "cli/port_choice.h"
#include "cli/serial_trace.h"
#include "cli/terminal_report.h"
#include "console/code_page.h"
#include "console/config_script.h"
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

// Longer than any Wi-Fi key (at most 63 characters, or 64 hex digits); a
// first line beyond it is not a key, and reading stops there.
constexpr size_t kKeyLineLimit = 256;

// The first line of a stream, without its line end, read character by character
// so that nothing past it is taken. Nothing on a failed read; `tooLong` when no
// line end came within kKeyLineLimit bytes.
std::optional<std::string> ReadFirstLine(std::istream& in, bool& tooLong) {
  tooLong = false;
  std::string line;
  for (char c; in.get(c) && c != '\n';) {
    if (line.size() == kKeyLineLimit) {
      tooLong = true;
      break;
    }
    line += c;
  }
  if (in.bad()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The key from the first line of a regular file. A folder, a device or a FIFO
// is refused before it is opened: /dev/zero never ends, a FIFO may never
// answer. Prints why on failure.
std::optional<std::string> ReadKeyFile(const std::string& path) {
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  std::string reason;
  std::optional<std::string> key;
  bool tooLong = false;
  if (error) {
    reason = error.message();
  } else if (std::filesystem::is_directory(status)) {
    reason = "это папка, а нужен файл с ключом в первой строке";
  } else if (!std::filesystem::is_regular_file(status)) {
    reason = "это не обычный файл; ключ читается из файла или со стандартного ввода";
  } else {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (in) key = ReadFirstLine(in, tooLong);
    if (!in.is_open() || !key) reason = errno != 0 ? std::strerror(errno) : "ошибка чтения";
  }
  if (!reason.empty()) {
    std::fprintf(stderr, "Не могу прочитать файл ключа %s: %s\n", path.c_str(), reason.c_str());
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
  errno = 0;
  auto key = ReadFirstLine(std::cin, tooLong);
  if (!key) {
    std::fprintf(stderr, "Не могу прочитать ключ со стандартного ввода: %s\n",
                 errno != 0 ? std::strerror(errno) : "ошибка чтения");
  } else if (tooLong) {
    std::fprintf(stderr, "Первая строка стандартного ввода длиннее %zu байт: это не ключ WiFi\n",
                 kKeyLineLimit);
    key.reset();
  }
  return key;
}

// The key, or nothing and the exit status to end with: 2, or 128 plus the
// signal that ended the prompt.
std::optional<std::string> ReadKey(const WifiOptions& options, int& status) {
  status = 2;
  if (!options.keyFile.empty()) return ReadKeyFile(options.keyFile);
  if (!StandardInputIsTerminal()) return ReadKeyFromStandardInput();
  PromptAnswer prompt = PromptWithoutEcho("Ключ: ", kKeyLineLimit);
  if (!prompt.text) std::fprintf(stderr, "Ключ не введён\n");
  if (prompt.signal != 0) status = 128 + prompt.signal;
  if (!prompt.text) return std::nullopt;
  return FirstLine(*prompt.text);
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
  TerminalLog terminal(stdout, stderr, options.output);
  TerminalSafeLog log(terminal);
  DoneFlag done;
  SerialTrace trace(stderr);
  job.logWindow = &log;
  job.pageWindow = &done;
  job.portNumber = port.number;
  job.portDevice = port.device;
  job.verbose = options.output.verbose > 0;
  job.codePage = options.codePage;
  job.stopCheck = InterruptedStopCheck;
  if (options.output.verbose > 1) {
    // The key goes over the line in the console's code page; so it is masked.
    std::string secret = ToConsoleText(job.key, job.codePage);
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
