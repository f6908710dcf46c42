// `corvane write FILE --port PORT` and `corvane verify FILE --port PORT`: one
// programming job, run on this thread, shown as the desktop program's log.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/port_argument.h"
#include "cli/terminal_report.h"
#include "job/programming_job.h"

namespace corvane::cli {
namespace {

struct WriteOptions {
  std::string file;
  std::string port;
  int baud = 57600;
};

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
  return {app, [options, verifyOnly] { return RunWrite(*options, verifyOnly); }};
}

}  // namespace

Command AddWriteCommand(CLI::App& root) {
  return AddJobCommand(root, "write",
                       "Write a HEX file to the board: erase, write, read back and compare "
                       "(a PIC24F in its serial bootloader; an STM32 file identifies the chip)",
                       false);
}

Command AddVerifyCommand(CLI::App& root) {
  return AddJobCommand(root, "verify", "Compare the board's program memory with a HEX file", true);
}

}  // namespace corvane::cli
