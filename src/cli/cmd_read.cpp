// `corvane read FILE --target pic24|stm32`: the board's program memory read
// into an Intel HEX file, a backup that `corvane write` puts back.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "cli/command_run.h"
#include "cli/commands.h"
#include "cli/job_output.h"
#include "cli/memory_command.h"
#include "pic24/pic24_memory_run.h"
#include "report/counted_noun.h"
#include "stm32/stm32_memory_run.h"

namespace corvane::cli {
namespace {

struct ReadOptions {
  std::string file;
  MemoryOptions memory;
  OutputOptions output;
};

// "Итог: PIC24FJ64GA002, прочитано 88064 байта (0x000000-0x00abff) за 17,20 с (5120 байт/с),
// в файле 3072 байта"
std::string ReadSummaryText(MemoryTarget target, const std::string& chip, const MemorySpan& span,
                            double seconds) {
  std::string text = "Итог: " + chip + ", прочитано " + Counted(span.bytesRead, kBytes) + " (" +
                     RangeText(target, span) + ") за " + SecondsText(seconds);
  if (seconds > 0) {
    const auto rate = static_cast<uint64_t>(static_cast<double>(span.bytesRead) / seconds);
    text += " (" + std::to_string(rate) + " байт/с)";
  }
  return text + ", в файле " + Counted(span.bytesInFile, kBytes);
}

int RunRead(const ReadOptions& options) {
  return RunMemoryCommand(
      "read", options.memory, options.output,
      [&](MemoryTarget target, CommandRun& run, MemoryJob& job) {
        run.SetFile(options.file);
        job.filePath = options.file;
        run.Run(
            [&] { return target == MemoryTarget::Pic24 ? Pic24ReadRun(job) : Stm32ReadRun(job); });
        const RunFacts& facts = run.facts();
        const std::optional<MemorySpan>& read = run.span();
        return run.End({"Чтение прервано. Память платы не изменялась, файл не записан.",
                        read ? ReadSummaryText(target, facts.chip, *read, run.seconds()) : "",
                        [&](JsonObject& json) {
                          JsonChipAndRange(json, facts.chip, options.memory.target, read)
                              .Number("bytesRead", read ? read->bytesRead : 0)
                              .Number("bytesInFile", read ? read->bytesInFile : 0);
                        },
                        SummaryStart(facts.chip) +
                            "чтение не выполнено. Память платы не изменялась, файл не записан."});
      });
}

}  // namespace

Command AddReadCommand(CLI::App& root) {
  auto options = std::make_shared<ReadOptions>();
  CLI::App* app = root.add_subcommand(
      "read",
      "Прочитать программную память платы в файл Intel HEX (резервная копия, которую "
      "принимает write). PIC24F: от 0 до конца памяти чипа, область бутлоадера тоже, стёртые "
      "строки не записываются; STM32: вся FLASH микросхемы, стёртый конец не записывается");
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
