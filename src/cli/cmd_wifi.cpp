// `corvane wifi`: set the Wi-Fi network of a V20 board through its console.
// The key never comes from the command line, where other users of the
// machine can read it: it comes from a file, from standard input, or from a
// prompt that does not echo.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_run.h"
#include "cli/commands.h"
#include "cli/job_output.h"
#include "cli/json_text.h"
#include "cli/platform.h"
#include "cli/port_choice.h"
#include "cli/serial_trace.h"
#include "console/code_page.h"
#include "console/config_script.h"
#include "console/console_text.h"
#include "report/stopped_text.h"
#include "report/system_error_text.h"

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

// The console link's "Подробно" lines name what is sent and awaited as the
// desktop program's log does ("Send", "Wait"); the command says it in Russian.
std::string InRussian(const std::string& text, LogLevel level) {
  if (level != LogLevel::Info) return text;
  if (text.starts_with("Send ")) return "Отправка: " + text.substr(5);
  if (text.starts_with("Wait '")) return "Ожидание: " + text.substr(5);
  return text;
}

// Board output reaches the log lines as it came; before it goes to a terminal,
// control bytes other than line ends and tabs become "?", so that a board
// cannot send escape sequences to the user's terminal.
class TerminalSafeLog : public LogWindow {
 public:
  explicit TerminalSafeLog(LogWindow& out) : out_(out) {}
  void Log(const std::string& text, LogLevel level) override {
    std::string shown = InRussian(text, level);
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
// answer.
Result<std::string> ReadKeyFile(const std::string& path) {
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  std::string reason;
  std::optional<std::string> key;
  bool tooLong = false;
  if (error) {
    reason = ErrorCodeText(error);
  } else if (std::filesystem::is_directory(status)) {
    reason = "это папка, а нужен файл с ключом в первой строке";
  } else if (!std::filesystem::is_regular_file(status)) {
    reason = "это не обычный файл; ключ читается из файла или со стандартного ввода";
  } else {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (in) key = ReadFirstLine(in, tooLong);
    if (!in.is_open() || !key) reason = errno != 0 ? ErrnoText(errno) : "ошибка чтения";
  }
  if (!reason.empty()) return Refusal{"Не могу прочитать файл ключа " + path + ": " + reason};
  if (tooLong) {
    return Refusal{"Первая строка файла ключа " + path + " длиннее " +
                   std::to_string(kKeyLineLimit) + " байт: это не ключ WiFi"};
  }
  return *key;
}

Result<std::string> ReadKeyFromStandardInput() {
  bool tooLong = false;
  errno = 0;
  auto key = ReadFirstLine(std::cin, tooLong);
  if (!key) {
    return Refusal{std::string("Не могу прочитать ключ со стандартного ввода: ") +
                   (errno != 0 ? ErrnoText(errno) : "ошибка чтения")};
  }
  if (tooLong) {
    return Refusal{"Первая строка стандартного ввода длиннее " + std::to_string(kKeyLineLimit) +
                   " байт: это не ключ WiFi"};
  }
  return *key;
}

// The key; a prompt that a signal ended refuses with 128 plus the signal.
Result<std::string> ReadKey(const WifiOptions& options) {
  if (!options.keyFile.empty()) return ReadKeyFile(options.keyFile);
  if (!StandardInputIsTerminal()) return ReadKeyFromStandardInput();
  PromptAnswer prompt = PromptWithoutEcho("Ключ: ", kKeyLineLimit);
  if (!prompt.text) return Refusal{"Ключ не введён", prompt.signal != 0 ? 128 + prompt.signal : 2};
  return FirstLine(*prompt.text);
}

// The request the options make, or why it cannot go to the board. The name is
// refused before the key is asked for; only RsGate sends the key, so only then
// is it asked for.
Result<ConfigJob> MakeJob(const WifiOptions& options) {
  const bool rsGate = options.interface == "rsgate";
  if (!IsKnownCodePage(options.codePage))
    return Refusal{"Неизвестная кодовая страница: " + options.codePage};
  if (rsGate && options.ssid.empty()) return Refusal{"Имя WiFi не может быть пустым"};
  ConfigJob job;
  job.ssid = options.ssid;
  job.menuKeys = MenuKeysFor(rsGate);
  job.codePage = options.codePage;
  job.verbose = options.output.verbose > 0;
  if (const std::string refusal = CheckConsoleText(job); !refusal.empty()) return Refusal{refusal};
  if (!rsGate) return job;
  Result<std::string> key = ReadKey(options);
  if (!key) return key.error();
  job.key = std::move(*key);
  if (job.key.empty()) return Refusal{"Ключ не может быть пустым"};
  if (const std::string refusal = CheckConsoleText(job); !refusal.empty()) {
    std::fill(job.key.begin(), job.key.end(), '\0');
    return Refusal{refusal};
  }
  return job;
}

// The key goes over the line in the console's code page; so it is masked
// there, and as typed, should the board say it back in UTF-8.
void HideKeyInTrace(SerialTrace& trace, const ConfigJob& job) {
  std::string secret = ToConsoleText(job.key, job.codePage);
  trace.SetSecret({secret, job.key});
  std::fill(secret.begin(), secret.end(), '\0');
}

// "Итог: плата V20, сеть brookmill, интерфейс RsGate, за 3,21 с". The key is
// never said; with PPPoS no network name goes to the board, so none is named.
std::string WifiSummary(const WifiOptions& options, double seconds) {
  const bool rsGate = options.interface == "rsgate";
  std::string text = "Итог: плата V20";
  if (rsGate) text += ", сеть " + options.ssid;
  return text + ", интерфейс " + (rsGate ? "RsGate" : "PPPoS") + ", за " + SecondsText(seconds);
}

int RunWifi(const WifiOptions& options) {
  const Result<PortIdentity> port = ChoosePort(options.port);
  if (!port) return Refuse(port.error());
  Result<ConfigJob> job = MakeJob(options);
  if (!job) return Refuse(job.error());

  CommandRun run("wifi", options.output, *port);
  run.SetNetwork(options.ssid, options.interface);
  TerminalSafeLog log(run.log());
  run.Attach(*job, 2);  // -v: the "Подробно" lines; -vv: also the serial trace
  job->logWindow = &log;
  if (job->trace != nullptr) HideKeyInTrace(run.trace(), *job);
  run.Run([&job] { return RunConfigJob(*job); });
  run.trace().SetSecret({});
  std::fill(job->key.begin(), job->key.end(), '\0');
  return run.End(
      {ConfigStoppedText(), WifiSummary(options, run.seconds()), [&options](JsonObject& json) {
         json.Text("interface", options.interface).Text("ssid", options.ssid);
       }});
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
  CLI::Option* quiet =
      app->add_flag("-q,--quiet", options->output.quiet, "Выводить только ошибки и итог");
  app->add_flag("-v,--verbose", options->output.verbose,
                "Подробно: что отправлено, что ожидается и что получено; -vv: ещё и обмен по "
                "порту байт за байтом (ключ скрыт)")
      ->excludes(quiet);
  app->add_flag("--json", options->output.json,
                "В конце вывести один объект JSON для сценариев (итог, порт, время, строки "
                "журнала)");
  return {app, [options, app] {
            if (options->interface == "rsgate" && app->count("--ssid") == 0)
              return Refuse({"Для rsgate нужно имя сети: --ssid"});
            return RunWifi(*options);
          }};
}

}  // namespace corvane::cli
