// corvane ports: the present serial ports under their COM names, and with
// --watch the ports that come and go, until interrupted.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/platform.h"
#include "cli/terminal_report.h"
#include "ports/port_list.h"
#include "ports/port_watcher.h"

namespace corvane::cli {
namespace {

// Lists the serial ports as an aligned table or a JSON array, or reports arrivals and removals
// until a stop request. The parsed flags pick ListPorts or WatchPorts, and both take their
// enumerator from PortSource, so --assign means the same in each. Table text passes through
// Printable before DisplayWidth measures it for padding; JSON text goes through JsonValue or
// JsonString instead. Results go to stdout, notes and errors to stderr, so a script can read
// stdout alone.
struct PortsOptions {
  bool json = false;
  bool watch = false;
  bool assign = false;
};

// The system's ports; new devices get a number only when the user asks for it
// here, or where a port is used.
std::unique_ptr<PortEnumerator> PortSource(const PortsOptions& options) {
  std::unique_ptr<PortEnumerator> source = MakeSystemPortEnumerator();
  source->SetAssignNumbers(options.assign);
  return source;
}

// The callers' format strings put no quotes around the value, so a missing one comes out as a bare
// null and JsonString has to supply the quotes for the rest.
std::string JsonValue(const std::optional<std::string>& text) {
  return text ? JsonString(*text) : "null";
}

// Control characters would be taken as commands by the terminal.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass unchanged, which keeps UTF-8 names whole. Without the unsigned
    // cast they could compare as negative, fall below 0x20 and be replaced.
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points:
// "Порт" is 8 bytes and counts as 4.
size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (const char c : text)
    width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

void PrintJson(const std::vector<PortDevice>& ports) {
  std::printf("[");
  // The separator is printed before each object, so no comma follows the last one. With no ports
  // the output is "[" and then "]", an empty array on one line.
  const char* separator = "\n";
  for (const PortDevice& port : ports) {
    // The number is 0 both for a port without a name and for a name that yields no positive
    // number.
    const int number = port.portName ? PortNumberFromName(port.portName->c_str()) : 0;
    std::printf("%s  {\"port\": %s, \"number\": %d, \"name\": %s, \"device\": %s, \"driver\": %s}",
                separator, JsonValue(port.portName).c_str(), number > 0 ? number : 0,
                JsonValue(port.friendlyName).c_str(), JsonString(port.devicePath).c_str(),
                JsonValue(port.service).c_str());
    separator = ",\n";
  }
  std::printf(ports.empty() ? "]\n" : "\n]\n");
}

void PrintTable(const std::vector<PortDevice>& ports) {
  std::vector<std::vector<std::string>> rows;
  for (const PortDevice& port : ports) {
    rows.push_back({Printable(port.portName.value_or("-")),
                    Printable(port.friendlyName.value_or("-")), Printable(port.devicePath),
                    Printable(port.service.value_or("-"))});
  }
  // One width for each of the four cells pushed above; a fifth cell would need a fifth width, or
  // the indexing below runs past the end.
  std::vector<size_t> widths(4, 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // A cell 4 wide in a column 5 wide gets 5 - 4 + 2 = 3 spaces. The last cell is not padded.
      if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

int ListPorts(const PortsOptions& options) {
  std::vector<PortDevice> ports;
  // The result is kept for the end: whatever reached the list is still printed, and a failure then
  // adds a message and exit code 1.
  const bool ok = PortSource(options)->Enumerate(true, ports);
  if (options.json) {
    PrintJson(ports);
  } else if (ports.empty()) {
    std::fprintf(stderr, "Последовательные порты не найдены\n");
  } else {
    PrintTable(ports);
  }
  // Flushed before the notes on stderr, so the list comes first when both streams go to the same
  // place.
  std::fflush(stdout);
  const bool unnumbered = std::any_of(ports.begin(), ports.end(),
                                      [](const PortDevice& port) { return !port.portName; });
  if (unnumbered && !options.assign && !options.json) {
    std::fprintf(stderr,
                 "Порт без номера COM получит его при первом использовании (--port ПУТЬ) "
                 "или по команде corvane ports --assign\n");
  }
  if (!ok) std::fprintf(stderr, "Не удалось перечислить все устройства системы\n");
  return ok ? 0 : 1;
}

// Prints each arrival and removal until SIGINT or SIGTERM.
int WatchPorts(const PortsOptions& options) {
  // Before the watcher's thread starts, so that only the wait below takes
  // the request.
  CatchStopRequests();

  TerminalLog log(stdout, stdout);  // arrivals and removals are both results
  std::mutex printing;
  // Declared after the log and the mutex, and so destroyed before them: the callback uses both by
  // reference.
  PortWatcher watcher(PortSource(options));
  const bool started = watcher.Start([&](bool arrived, const std::string& comName) {
    const std::lock_guard<std::mutex> lock(printing);
    if (options.json) {
      std::printf("{\"event\": \"%s\", \"port\": %s}\n", arrived ? "arrived" : "removed",
                  JsonString(comName).c_str());
      // A piped stdout is buffered in blocks, so without the flush a reader would get events late.
      std::fflush(stdout);
    } else if (arrived) {
      log.Log("Добавлен порт: " + comName, LogLevel::Success);
    } else {
      log.Log("Удалён порт: " + comName, LogLevel::Error);
    }
  });
  if (!started) {
    std::fprintf(stderr, "Не удалось начать наблюдение за портами\n");
    return 1;
  }
  WaitForStopRequest();
  watcher.Stop();
  return 0;
}

}  // namespace

Command AddPortsCommand(CLI::App& root) {
  CLI::App* app = root.add_subcommand(
      "ports", "Показать последовательные порты под их именами COM (ссылки в папке списка портов)");
  // Shared because the parser fills these fields after this function has returned; the command's
  // copy of the pointer keeps them alive until it runs.
  auto options = std::make_shared<PortsOptions>();
  app->add_flag("--json", options->json, "Вывести JSON для сценариев");
  app->add_flag("--watch", options->watch,
                "Сообщать о каждом появившемся и пропавшем порте, пока не прервут (Ctrl-C)");
  app->add_flag("--assign", options->assign,
                "Дать каждому новому порту COM-номер (ссылку в папке списка портов)");
  return {app, [options] { return options->watch ? WatchPorts(*options) : ListPorts(*options); }};
}

}  // namespace corvane::cli
