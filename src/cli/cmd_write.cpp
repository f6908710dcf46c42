// `corvane write FILE --port PORT` and `corvane verify FILE --port PORT`: one
// programming job, run on this thread, shown as the desktop program's log.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/platform.h"
#include "cli/port_argument.h"
#include "cli/terminal_report.h"
#include "job/programming_job.h"

namespace corvane::cli {
namespace {

struct WriteOptions {
  std::string file;
  std::string port;
  int baud = 57600;
  // STM32 files only.
  bool massErase = false;
  bool go = false;
  std::string goAddress;
  bool unprotect = false;
  bool yes = false;
};

// Removing protection erases or changes the chip: asked on the terminal unless
// --yes was given; with no terminal to ask, the answer is no.
bool ConfirmOnTerminal(const std::string& question) {
  if (!StandardInputIsTerminal()) {
    std::fprintf(stderr, "%s\nНет терминала для ответа: подтвердите параметром --yes\n",
                 question.c_str());
    return false;
  }
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  char answer[16] = {};
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) return false;
  const std::string reply(answer);
  return reply.starts_with("y") || reply.starts_with("Y") || reply.starts_with("д") ||
         reply.starts_with("Д");
}

// "0x08000400" or "08000400": a hexadecimal address.
bool ParseAddress(const std::string& text, uint32_t& address) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  if (digits.empty() || digits.size() > 8 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  address = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
  return true;
}

// The firmware page of the command: the bar on the terminal.
class TerminalPage : public ProgramPageWindow {
 public:
  explicit TerminalPage(TerminalLog& log) : log_(log) {}
  void Progress(uint32_t done, uint32_t total) override { log_.ShowProgress(done, total); }
  void ProgDone(const ProgrammingJob&) override { log_.ClearProgress(); }

 private:
  TerminalLog& log_;
};

int RunWrite(const WriteOptions& options, bool verifyOnly) {
  std::string message;
  const PortIdentity port = ParsePortArgument(options.port, message);
  if (port.number == 0) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
  }
  TerminalLog log;
  TerminalPage page(log);
  ProgrammingJob job;
  job.logWindow = &log;
  job.pageWindow = &page;
  job.portNumber = port.number;
  job.portDevice = port.device;
  job.baudRate = options.baud;
  job.filePath = options.file;
  job.verifyOnly = verifyOnly ? 1 : 0;
  // The command programs and compares STM32 chips; the desktop page identifies.
  job.stm32.program = true;
  job.stm32.massErase = options.massErase;
  job.stm32.go = options.go;
  if (!options.goAddress.empty() && !ParseAddress(options.goAddress, job.stm32.goAddress)) {
    std::fprintf(stderr, "Неверный адрес запуска: %s\n", options.goAddress.c_str());
    return 2;
  }
  job.stm32.unprotect = options.unprotect;
  if (!options.yes) job.stm32.confirm = ConfirmOnTerminal;
  // Ctrl-C ends the run at its next safe point, which closes the port.
  CatchStopRequests();
  job.stopCheck = [] { return StopRequested() ? 1 : 0; };
  return RunProgrammingJob(job) == Verdict::Succeeded ? 0 : 1;
}

Command AddJobCommand(CLI::App& root, const char* name, const char* help, bool verifyOnly) {
  auto options = std::make_shared<WriteOptions>();
  CLI::App* app = root.add_subcommand(name, help);
  app->add_option("FILE", options->file, "Intel HEX file")->required();
  app->add_option("--port", options->port,
                  "Serial port: a number (5), a COM name (COM5) or a device path (/dev/ttyUSB0)")
      ->required();
  app->add_option("--baud", options->baud, "Line speed (default 57600)")
      ->check(CLI::Range(1, 4000000));
  if (!verifyOnly) {
    app->add_flag("--mass-erase", options->massErase,
                  "STM32: erase the whole flash rather than the pages the file touches");
    app->add_flag("--go", options->go,
                  "STM32: start the program after a good run, at the file's start address "
                  "(or --go-address)");
    app->add_option("--go-address", options->goAddress,
                    "STM32: the address --go starts at (hexadecimal)");
    app->add_flag("--unprotect", options->unprotect,
                  "STM32: remove read-out or write protection when the chip has it (removing "
                  "read-out protection erases the whole flash); asks first unless --yes");
    app->add_flag("--yes", options->yes, "Do not ask before removing protection");
  }
  return {app, [options, verifyOnly] { return RunWrite(*options, verifyOnly); }};
}

}  // namespace

Command AddWriteCommand(CLI::App& root) {
  return AddJobCommand(
      root, "write",
      "Write a HEX file to the board: erase, write, read back and compare "
      "(a PIC24F in its serial bootloader, or an STM32 through its ROM bootloader)",
      false);
}

Command AddVerifyCommand(CLI::App& root) {
  return AddJobCommand(root, "verify", "Compare the board's program memory with a HEX file", true);
}

}  // namespace corvane::cli
