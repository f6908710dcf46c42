// Reading a board into a HEX file and erasing it, as both programs offer it:
// the chip family the user names (no file tells it), the address range, the
// run itself and the words it ends with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "report/memory_record.h"
#include "report/program_ending.h"

namespace corvane {

enum class MemoryTarget { Pic24, Stm32 };
enum class MemoryOperation { Read, Erase };

using AddressRange = std::optional<std::pair<uint32_t, uint32_t>>;

// "FROM-TO", both inclusive, hexadecimal with or without "0x"; none when the
// text is empty. False, with error in the user's words, for anything else.
bool ParseAddressRangeText(const std::string& text, AddressRange& range, std::string& error);

// An address as the target's log lines write it: "0x00abff", "0x0800FFFF".
std::string AddressText(MemoryTarget target, uint32_t address);
// The range a run covered, "0x000000-0x00abff".
std::string RangeText(MemoryTarget target, const MemorySpan& span);
// The addresses within an erased span that the bootloader kept (span.kept set).
MemorySpan KeptSpan(const MemorySpan& span);

// Runs the read or the erase of the target's chip; reports through the job's
// windows and ends with exactly one ProgDone.
Verdict RunMemoryJob(MemoryOperation operation, MemoryTarget target, const MemoryJob& job);

// The run's closing lines (the summary empty without a span). span: what it
// told it covered (none unless it succeeded); boardChanged: an erase request
// has gone out.
EndTexts MemoryEndings(MemoryOperation operation, MemoryTarget target, const std::string& chip,
                       const std::optional<MemorySpan>& span, double seconds, bool boardChanged);

}  // namespace corvane
