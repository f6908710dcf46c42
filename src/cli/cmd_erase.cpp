// `corvane erase --target pic24|stm32`: program memory erased, after a question
// on the terminal unless --yes answered it.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "cli/command_run.h"
#include "cli/commands.h"
#include "cli/job_output.h"
#include "cli/memory_command.h"
#include "cli/terminal_confirm.h"

namespace corvane::cli {
namespace {

struct EraseOptions {
  MemoryOptions memory;
  OutputOptions output;
  bool yes = false;
};

// The addresses the bootloader kept, for the JSON result.
std::string JsonKept(const std::optional<MemorySpan>& span) {
  if (!span || !span->kept) return "null";
  return JsonRange(KeptSpan(*span));
}

int RunErase(const EraseOptions& options) {
  return RunMemoryCommand(
      "erase", options.memory, options.output,
      [&](MemoryTarget target, CommandRun& run, MemoryJob& job) {
        if (!options.yes) job.confirm = ConfirmOnTerminal;
        run.Run([&] { return RunMemoryJob(MemoryOperation::Erase, target, job); });
        const RunFacts& facts = run.facts();
        const std::optional<MemorySpan>& erased = run.span();
        const EndTexts ending =
            MemoryEndings(MemoryOperation::Erase, target, facts.chip, erased, run.seconds(),
                          facts.boardChanged || run.log().sawProgress());
        return run.End({ending.stopped, ending.summary,
                        [&](JsonObject& json) {
                          const bool whole = erased && erased->wholeChip;
                          JsonChipAndRange(json, facts.chip, options.memory.target,
                                           whole ? std::nullopt : erased)
                              .Raw("massErase", whole ? "true" : "false")
                              .Raw("checked", JsonRange(erased))
                              .Raw("kept", JsonKept(erased))
                              .Number("bytesErased", erased ? erased->bytesErased : 0)
                              .Raw("boardChanged", facts.boardChanged ? "true" : "false");
                        },
                        ending.failed});
      });
}

}  // namespace

Command AddEraseCommand(CLI::App& root) {
  auto options = std::make_shared<EraseOptions>();
  CLI::App* app = root.add_subcommand(
      "erase",
      "Стереть программную память платы. PIC24F: вся память вне области бутлоадера (последняя "
      "страница с конфигурационными словами сохраняется); STM32: вся FLASH или страницы "
      "диапазона. Без --yes спрашивает");
  AddMemoryOptions(*app, options->memory,
                   "Стереть только страницы, которых касаются адреса ОТ-ДО (шестнадцатеричные, "
                   "включительно): для PIC24F адреса программной памяти, для STM32 адреса FLASH");
  app->add_flag("--yes", options->yes, "Не спрашивать перед стиранием");
  AddOutputOptions(*app, options->output, true);
  return {app, [options] { return RunErase(*options); }};
}

}  // namespace corvane::cli
