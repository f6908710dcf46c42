// What `corvane read` and `corvane erase` share: the chip family they are told
// (no file tells it, and one protocol's bytes can confuse the other chip's
// automatic baud rate), the address range, and the words for addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "cli/boot_options.h"
#include "cli/command_run.h"
#include "cli/json_text.h"
#include "cli/refusal.h"
#include "job/memory_operation.h"
#include "report/memory_record.h"

namespace CLI {
class App;
}

namespace corvane::cli {

// The options both commands take beside their own.
struct MemoryOptions {
  std::string target;
  std::string port;
  std::optional<std::string> range;  // none: --range not given
  int baud = 57600;
  BootLineOptions boot;
};

// --target (required), -p, -b, --range, --boot and --after, with their help.
void AddMemoryOptions(CLI::App& app, MemoryOptions& options, const char* rangeHelp);

// "pic24" or "stm32".
Result<MemoryTarget> ParseMemoryTarget(const std::string& text);

// "FROM-TO", both inclusive, hexadecimal with or without "0x"; none when no
// range was given. Given but empty is refused: it names no addresses, and an
// erase without a range takes the whole chip.
Result<AddressRange> ParseAddressRange(const std::optional<std::string>& text);

// {"first": ..., "last": ...} of the range a run covered, or null when it
// told none.
std::string JsonRange(const std::optional<MemorySpan>& span);

// The members read and erase begin their JSON with: "chip" (null when not
// learned), "target" as given and "range" (JsonRange).
JsonObject& JsonChipAndRange(JsonObject& json, const std::string& chip, const std::string& target,
                             const std::optional<MemorySpan>& span);

// What read and erase do before their run: the shared options checked
// (refusing with Refuse), the command's run made under the command's name with
// the boot lines, and a job with the baud rate and range attached to it. body
// adds the command's own parts to the job, runs it and returns the run's End.
int RunMemoryCommand(
    const char* command, const MemoryOptions& options, const OutputOptions& output,
    const std::function<int(MemoryTarget target, CommandRun& run, MemoryJob& job)>& body);

}  // namespace corvane::cli
