#include "cli/memory_command.h"

#include <CLI/CLI.hpp>

#include "cli/port_choice.h"

namespace corvane::cli {
void AddMemoryOptions(CLI::App& app, MemoryOptions& options, const char* rangeHelp) {
  app.add_option("--target", options.target,
                 "Чип платы: pic24 (последовательный бутлоадер PIC24F) или stm32 (загрузчик "
                 "STM32 в ПЗУ)")
      ->required();
  app.add_option("-p,--port", options.port,
                 "Последовательный порт: номер (5), имя COM (COM5) или путь устройства "
                 "(/dev/ttyUSB0); можно не указывать, если порт один");
  app.add_option("-b,--baud", options.baud, "Скорость линии (по умолчанию 57600)")
      ->check(CLI::Range(1, 4000000).description("1..4000000"));
  app.add_option_function<std::string>(
      "--range", [&options](const std::string& text) { options.range = text; }, rangeHelp);
  AddBootLineOptions(app, options.boot);
}

Result<MemoryTarget> ParseMemoryTarget(const std::string& text) {
  if (text == "pic24") return MemoryTarget::Pic24;
  if (text == "stm32") return MemoryTarget::Stm32;
  return Refusal{"Неверное значение параметра --target: " + text + " (нужно pic24 или stm32)"};
}

Result<AddressRange> ParseAddressRange(const std::optional<std::string>& given) {
  if (!given) return AddressRange();
  // Given but empty is no range at all, not the whole chip.
  if (given->empty())
    return Refusal{
        "Пустой диапазон адресов в --range (нужно ОТ-ДО, шестнадцатеричные адреса, "
        "например 0x0800-0x0fff)"};
  AddressRange range;
  std::string error;
  if (!ParseAddressRangeText(*given, range, error)) return Refusal{error};
  return range;
}

int RunMemoryCommand(
    const char* command, const MemoryOptions& options, const OutputOptions& output,
    const std::function<int(MemoryTarget target, CommandRun& run, MemoryJob& job)>& body) {
  const Result<MemoryTarget> target = ParseMemoryTarget(options.target);
  if (!target) return Refuse(target.error());
  const Result<AddressRange> range = ParseAddressRange(options.range);
  if (!range) return Refuse(range.error());
  const Result<BootLines> bootLines = ParseBootLines(options.boot);
  if (!bootLines) return Refuse(bootLines.error());
  const Result<PortIdentity> port = ChoosePort(options.port);
  if (!port) return Refuse(port.error());

  CommandRun run(command, output, *port);
  run.SetBootLines(*bootLines);
  MemoryJob job;
  job.baudRate = options.baud;
  job.range = *range;
  run.Attach(job);
  return body(*target, run, job);
}

std::string JsonRange(const std::optional<MemorySpan>& span) {
  if (!span) return "null";
  JsonObject json;
  json.Number("first", span->first).Number("last", span->last);
  return json.str();
}

JsonObject& JsonChipAndRange(JsonObject& json, const std::string& chip, const std::string& target,
                             const std::optional<MemorySpan>& span) {
  if (chip.empty()) {
    json.Null("chip");
  } else {
    json.Text("chip", chip);
  }
  return json.Text("target", target).Raw("range", JsonRange(span));
}

}  // namespace corvane::cli
