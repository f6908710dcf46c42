// `corvane write FILE -p PORT` and `corvane verify FILE -p PORT`: one
// programming job, run on this thread, shown as the desktop program's log and
// closed by the command's own summary. With several ports (-p A -p B, or
// -p A,B) the same job runs on every board at once (board_fleet.h).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_fleet.h"
#include "cli/boot_options.h"
#include "cli/command_run.h"
#include "cli/commands.h"
#include "cli/firmware_file.h"
#include "cli/job_output.h"
#include "cli/json_text.h"
#include "cli/platform.h"
#include "cli/port_choice.h"
#include "cli/terminal_confirm.h"
#include "image/hex_reader.h"
#include "job/firmware_target.h"
#include "job/programming_job.h"
#include "report/program_ending.h"

namespace corvane::cli {
namespace {

struct WriteOptions {
  std::string file;
  std::string address;  // a raw binary's first address; empty: the file is Intel HEX
  std::vector<std::string> ports;
  int baud = 57600;
  OutputOptions output;
  BootLineOptions boot;
  bool force = false;  // a PIC24F file that looks built for another chip goes on
  // STM32 files only.
  bool massErase = false;
  bool go = false;
  std::string goAddress;
  bool unprotect = false;
  bool yes = false;
};

// --go-address: "0x08000400" or "08000400", a hexadecimal address, taken as
// given; none when not given (the run then starts the file's vector table).
Result<std::optional<uint32_t>> ParseGoAddress(const std::string& text) {
  return ParseHexAddress(text, "Неверный адрес запуска: ");
}

// The file's first and last byte and its start address, HEX byte addresses;
// null when unreadable, the start null when the file names none.
std::string JsonAddresses(const std::string& path, std::optional<uint32_t> binaryAddress) {
  ByteImage file;
  if (ReadFirmwareFile(path, binaryAddress, file) != READ_OK || file.segments.empty())
    return "null";
  JsonObject json;
  json.Number("first", file.FirstAddress())
      .Number("last", file.LastAddress())
      .Text("units", "bytes");
  if (file.hasStartAddress) {
    json.Number("start", file.startAddress);
  } else {
    json.Null("start");
  }
  return json.str();
}

// The members of the JSON object that only a programming run has.
void AddJobJson(JsonObject& json, const RunFacts& facts, const std::string& file,
                std::optional<uint32_t> binaryAddress) {
  if (facts.chip.empty()) {
    json.Null("chip");
  } else {
    json.Text("chip", facts.chip);
  }
  json.Raw("addresses", JsonAddresses(file, binaryAddress))
      .Number("bytesWritten", facts.bytesWritten)
      .Number("bytesVerified", facts.bytesVerified)
      .Number("bytesSkipped", facts.bytesSkipped)
      .Raw("skipped", JsonSkippedRanges(facts.skipped, true));
}

// The request as the options make it; the shell fills in what every run takes.
ProgrammingJob MakeJob(const WriteOptions& options, bool verifyOnly,
                       std::optional<uint32_t> binaryAddress, std::optional<uint32_t> goAddress) {
  ProgrammingJob job;
  job.baudRate = options.baud;
  job.filePath = options.file;
  job.binaryAddress = binaryAddress;
  job.verifyOnly = verifyOnly;
  job.refuseOtherChip = !options.force;
  // The command programs and compares STM32 chips; the desktop page identifies.
  job.stm32.program = true;
  job.stm32.massErase = options.massErase;
  job.stm32.go = options.go;
  job.stm32.goAddress = goAddress;
  job.stm32.unprotect = options.unprotect;
  if (!options.yes) job.stm32.confirm = ConfirmOnTerminal;
  return job;
}

// The ports the job goes to: the one of ChoosePort, or each named, once.
Result<std::vector<PortIdentity>> ChoosePorts(const std::vector<std::string>& names) {
  std::vector<PortIdentity> ports;
  for (const std::string& name : names.empty() ? std::vector<std::string>{""} : names) {
    // "-p COM4," names no second port; the only port present is not meant.
    if (name.empty() && !names.empty()) return Refusal{"Не указан порт"};
    Result<PortIdentity> port = ChoosePort(name);
    if (!port) return port.error();
    for (const PortIdentity& earlier : ports) {
      if (earlier.number == port->number)
        return Refusal{"Порт COM" + std::to_string(port->number) + " указан дважды"};
    }
    ports.push_back(*port);
  }
  return ports;
}

// One board's run, in the shell made for it; its exit status.
int RunJob(CommandRun& run, const WriteOptions& options, bool verifyOnly,
           std::optional<uint32_t> goAddress, std::optional<uint32_t> binaryAddress,
           const BootLines& bootLines) {
  run.SetBootLines(bootLines);
  ProgrammingJob job = MakeJob(options, verifyOnly, binaryAddress, goAddress);
  run.Attach(job);
  run.Run([&job] { return RunProgrammingJob(job); });
  const RunFacts& facts = run.facts();
  const bool boardTouched = facts.boardChanged || run.log().sawProgress();
  const EndTexts ending = ProgramEndings(facts, run.seconds(), verifyOnly, boardTouched);
  return run.End({ending.stopped, ending.summary,
                  [&](JsonObject& json) { AddJobJson(json, facts, options.file, binaryAddress); },
                  ending.failed});
}

int RunWrite(const WriteOptions& options, bool verifyOnly) {
  const Result<std::vector<PortIdentity>> ports = ChoosePorts(options.ports);
  if (!ports) {
    const int status = Refuse(ports.error());
    // A port could not be used: nothing reached the board.
    if (status == 1)
      std::fprintf(stderr, "%s\n", ProgramEndings({}, 0, verifyOnly, false).failed.c_str());
    return status;
  }
  const Result<std::optional<uint32_t>> goAddress = ParseGoAddress(options.goAddress);
  if (!goAddress) return Refuse(goAddress.error());
  const Result<std::optional<uint32_t>> binaryAddress = ParseBinaryAddress(options.address);
  if (!binaryAddress) return Refuse(binaryAddress.error());
  const Result<BootLines> bootLines = ParseBootLines(options.boot);
  if (!bootLines) return Refuse(bootLines.error());
  const char* command = verifyOnly ? "verify" : "write";
  const auto runJob = [&](CommandRun& run) {
    return RunJob(run, options, verifyOnly, *goAddress, *binaryAddress, *bootLines);
  };
  if (ports->size() == 1) {
    CommandRun run(command, options.output, ports->front());
    run.SetFile(options.file);
    return runJob(run);
  }
  // Several runs cannot ask on one terminal at once.
  if (options.unprotect && !options.yes)
    return Refuse({"С несколькими портами снятие защиты подтверждается параметром --yes"});
  return RunOnBoards({command, options.file, !verifyOnly, options.output}, *ports, runJob);
}

Command AddJobCommand(CLI::App& root, const char* name, const char* help, bool verifyOnly) {
  auto options = std::make_shared<WriteOptions>();
  CLI::App* app = root.add_subcommand(name, help);
  app->add_option("FILE", options->file, kFirmwareFileHelp)->required();
  AddBinaryAddressOption(*app, options->address);
  app->add_option("-p,--port", options->ports,
                  "Последовательный порт: номер (5), имя COM (COM5) или путь устройства "
                  "(/dev/ttyUSB0); можно не указывать, если порт один. Несколько портов "
                  "(-p COM4 -p COM5 или -p COM4,COM5): та же работа на всех платах сразу")
      ->delimiter(',')
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app->add_option("-b,--baud", options->baud, "Скорость линии (по умолчанию 57600)")
      ->check(CLI::Range(1, 4000000).description("1..4000000"));
  AddOutputOptions(*app, options->output, true);
  AddBootLineOptions(*app, options->boot);
  app->add_flag("--force", options->force,
                verifyOnly ? "PIC24F: проверить файл, даже если его конфигурационные слова стоят "
                             "там, где их хранит другой чип (без --force такой файл отвергается)"
                           : "PIC24F: записать файл, даже если его конфигурационные слова стоят "
                             "там, где их хранит другой чип (без --force такой файл отвергается "
                             "до стирания)");
  if (!verifyOnly) {
    app->add_flag("--mass-erase", options->massErase,
                  "STM32: стереть всю флеш-память, а не только страницы файла");
    CLI::Option* go = app->add_flag(
        "--go", options->go,
        "STM32: после успешной записи запустить программу: команда Go берёт указатель стека "
        "и адрес сброса из таблицы векторов по наименьшему адресу файла (или по --go-address)");
    app->add_option("--go-address", options->goAddress,
                    "STM32: адрес таблицы векторов для --go (шестнадцатеричный)")
        ->needs(go);
    app->add_flag("--unprotect", options->unprotect,
                  "STM32: снять защиту от чтения или записи, если она есть (снятие защиты от "
                  "чтения стирает всю флеш-память); без --yes спрашивает");
    app->add_flag("--yes", options->yes, "Не спрашивать перед снятием защиты");
  }
  return {app, [options, verifyOnly] { return RunWrite(*options, verifyOnly); }};
}

}  // namespace

Command AddWriteCommand(CLI::App& root) {
  return AddJobCommand(root, "write",
                       "Записать файл HEX в плату: стереть, записать, прочитать и сравнить "
                       "(PIC24F в последовательном бутлоадере или STM32 через его загрузчик в ПЗУ)",
                       false);
}

Command AddVerifyCommand(CLI::App& root) {
  return AddJobCommand(root, "verify", "Сравнить программную память платы с файлом HEX", true);
}

}  // namespace corvane::cli
