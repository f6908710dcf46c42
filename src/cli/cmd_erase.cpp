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

// The addresses the bootloader kept, as a span of their own.
MemorySpan KeptSpan(const MemorySpan& span) {
  MemorySpan kept;
  kept.first = span.kept->first;
  kept.last = span.kept->second;
  return kept;
}

// "Итог: STM32F10x Medium density, стёрто 0x08000000-0x0801FFFF за 1,02 с". A mass
// erase names no range: the chip erased all it has, and only the size it
// tells (or its family's) was read back.
std::string EraseSummaryText(MemoryTarget target, const std::string& chip, const MemorySpan& span,
                             double seconds) {
  std::string what = "стёрто " + RangeText(target, span);
  if (span.wholeChip) {
    what = "стёрта вся FLASH (проверено " + RangeText(target, span) + ": " +
           std::to_string(span.bytesErased / 1024) + " k по " +
           (span.sizeFromRegister ? "регистру размера FLASH" : "таблице семейства") + ")";
  } else if (span.kept) {
    what += ", кроме области бутлоадера " + RangeText(target, KeptSpan(span)) + ",";
  }
  return "Итог: " + chip + ", " + what + " за " + SecondsText(seconds);
}

std::string JsonKept(const std::optional<MemorySpan>& span) {
  if (!span || !span->kept) return "null";
  return JsonRange(KeptSpan(*span));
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
                          const bool whole = erased && erased->wholeChip;
                          JsonChipAndRange(json, facts.chip, options.memory.target,
                                           whole ? std::nullopt : erased)
                              .Raw("massErase", whole ? "true" : "false")
                              .Raw("checked", JsonRange(erased))
                              .Raw("kept", JsonKept(erased))
                              .Number("bytesErased", erased ? erased->bytesErased : 0)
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
