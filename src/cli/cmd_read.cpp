// `corvane read FILE --target pic24|stm32`: the board's program memory read
// into an Intel HEX file, a backup that `corvane write` puts back.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "cli/command_run.h"
#include "cli/commands.h"
#include "cli/job_output.h"
#include "cli/memory_command.h"
#include "cli/port_choice.h"
#include "pic24/pic24_memory_run.h"
#include "stm32/stm32_memory_run.h"

namespace corvane::cli {
namespace {

struct ReadOptions {
  std::string file;
  MemoryOptions memory;
  OutputOptions output;
};

// "Итог: PIC24FJ64GA002, прочитано 44032 байт (0x000000-0x00abff) за 9,80 с (4493 байт/с),
// в файле 3072 байт"
std::string ReadSummaryText(MemoryTarget target, const std::string& chip, const MemorySpan& span,
                            double seconds) {
  std::string text = "Итог: " + chip + ", прочитано " + std::to_string(span.bytesRead) + " байт (" +
                     RangeText(target, span) + ") за " + SecondsText(seconds);
  if (seconds > 0) {
    const auto rate = static_cast<uint64_t>(static_cast<double>(span.bytesRead) / seconds);
    text += " (" + std::to_string(rate) + " байт/с)";
  }
  return text + ", в файле " + std::to_string(span.bytesInFile) + " байт";
}

int RunRead(const ReadOptions& options) {
  const Result<MemoryTarget> target = ParseMemoryTarget(options.memory.target);
  if (!target) return Refuse(target.error());
  const Result<AddressRange> range = ParseAddressRange(options.memory.range);
  if (!range) return Refuse(range.error());
  const Result<BootLines> bootLines = ParseBootLines(options.memory.boot);
  if (!bootLines) return Refuse(bootLines.error());
  const Result<PortIdentity> port = ChoosePort(options.memory.port);
  if (!port) return Refuse(port.error());

  CommandRun run("read", options.output, *port);
  run.SetBootLines(*bootLines);
  run.SetFile(options.file);
  MemoryJob job;
  SpanRecord span;
  job.spanWindow = &span;
  job.baudRate = options.memory.baud;
  job.filePath = options.file;
  job.range = *range;
  run.Attach(job);
  run.Run([&] { return *target == MemoryTarget::Pic24 ? Pic24ReadRun(job) : Stm32ReadRun(job); });
  const RunFacts& facts = run.facts();
  const std::optional<MemorySpan>& read = span.span();
  return run.End({"Чтение прервано. Память платы не изменялась, файл не записан.",
                  read ? ReadSummaryText(*target, facts.chip, *read, run.seconds()) : "",
                  [&](JsonObject& json) {
                    if (facts.chip.empty()) {
                      json.Null("chip");
                    } else {
                      json.Text("chip", facts.chip);
                    }
                    json.Text("target", options.memory.target)
                        .Raw("range", JsonRange(read))
                        .Number("bytesRead", read ? read->bytesRead : 0)
                        .Number("bytesInFile", read ? read->bytesInFile : 0);
                  }});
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
