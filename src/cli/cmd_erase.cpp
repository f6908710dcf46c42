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
#include "pic24/pic24_memory_run.h"
#include "stm32/stm32_memory_run.h"

namespace corvane::cli {
namespace {

struct EraseOptions {
  MemoryOptions memory;
  OutputOptions output;
  bool yes = false;
};

// What the board may hold after an interrupted run.
std::string StoppedText(bool boardChanged) {
  if (!boardChanged) return "Стирание прервано до начала. Память платы не изменялась.";
  return "Стирание прервано. Память платы может быть стёрта не полностью: сотрите её снова.";
}

// The closing line of a failed erase: what the board may hold.
std::string FailedText(const std::string& chip, bool boardChanged) {
  if (!boardChanged)
    return SummaryStart(chip) + "стирание не выполнено. Память платы не изменялась.";
  return SummaryStart(chip) +
         "стирание не завершено. Память платы может быть стёрта не полностью: сотрите её снова.";
}

// "Итог: STM32F10x Medium density, стёрто 0x08000000-0x0801FFFF за 1,02 с"
std::string EraseSummaryText(MemoryTarget target, const std::string& chip, const MemorySpan& span,
                             double seconds) {
  return "Итог: " + chip + ", стёрто " + RangeText(target, span) + " за " + SecondsText(seconds);
}

int RunErase(const EraseOptions& options) {
  return RunMemoryCommand(
      "erase", options.memory, options.output,
      [&](MemoryTarget target, CommandRun& run, MemoryJob& job) {
        if (!options.yes) job.confirm = ConfirmOnTerminal;
        run.Run([&] {
          return target == MemoryTarget::Pic24 ? Pic24EraseRun(job) : Stm32EraseRun(job);
        });
        const RunFacts& facts = run.facts();
        const std::optional<MemorySpan>& erased = run.span();
        const bool boardTouched = facts.boardChanged || run.log().sawProgress();
        return run.End({StoppedText(boardTouched),
                        erased ? EraseSummaryText(target, facts.chip, *erased, run.seconds()) : "",
                        [&](JsonObject& json) {
                          JsonChipAndRange(json, facts.chip, options.memory.target, erased)
                              .Raw("boardChanged", facts.boardChanged ? "true" : "false");
                        },
                        FailedText(facts.chip, boardTouched)});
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
