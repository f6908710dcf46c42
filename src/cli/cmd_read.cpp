// `corvane read FILE --target pic24|stm32`: the board's program memory read
// into an Intel HEX file, a backup that `corvane write` puts back.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "cli/command_run.h"
#include "cli/commands.h"
#include "cli/job_output.h"
#include "cli/memory_command.h"

namespace corvane::cli {
namespace {

// Reads a board's program memory into a HEX file and reports the outcome as text or JSON.
// RunMemoryCommand supplies the target, run and job to the callback in RunRead, which adds the
// file, runs the job and builds the ending from what the run gathered.
struct ReadOptions {
  std::string file;
  MemoryOptions memory;
  OutputOptions output;
};

int RunRead(const ReadOptions& options) {
  return RunMemoryCommand(
      "read", options.memory, options.output,
      [&](MemoryTarget target, CommandRun& run, MemoryJob& job) {
        run.SetFile(options.file);
        job.filePath = options.file;
        // The job has to run before the lines below: the summary and the JSON fields are built
        // from the chip, span and time that the run holds afterwards.
        run.Run([&] { return RunMemoryJob(MemoryOperation::Read, target, job); });
        const RunFacts& facts = run.facts();
        const std::optional<MemorySpan>& read = run.span();
        const EndTexts ending =
            MemoryEndings(MemoryOperation::Read, target, facts.chip, read, run.seconds(), false);
        return run.End({ending.stopped, ending.summary,
                        [&](JsonObject& json) {
                          JsonChipAndRange(json, facts.chip, options.memory.target, read)
                              .Number("bytesRead", read ? read->bytesRead : 0)
                              .Number("bytesInFile", read ? read->bytesInFile : 0);
                        },
                        ending.failed});
      });
}

}  // namespace

Command AddReadCommand(CLI::App& root) {
  // The parser writes into this object after the function returns, so the command shares ownership
  // of it.
  auto options = std::make_shared<ReadOptions>();
  CLI::App* app = root.add_subcommand(
      "read",
      "Прочитать программную память платы в файл Intel HEX (резервная копия, которую "
      "принимает write). PIC24F: от 0 до конца памяти чипа, область бутлоадера тоже, стёртые "
      "строки не записываются; STM32: вся FLASH микросхемы, стёртый конец не записывается");
  // FILE is required, so RunRead is not reached without a path given.
  app->add_option("FILE", options->file, "Файл Intel HEX, в который записать прочитанное")
      ->required();
  AddMemoryOptions(*app, options->memory,
                   "Прочитать только адреса ОТ-ДО (шестнадцатеричные, включительно): для PIC24F "
                   "адреса программной памяти, для STM32 адреса FLASH; читается всё, без пропуска "
                   "стёртого");
  AddOutputOptions(*app, options->output, true);
  return {app, [options] { return RunRead(*options); }};
}

}  // namespace corvane::cli
