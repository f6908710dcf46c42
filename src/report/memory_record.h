// A `corvane read` or `corvane erase` request: a programming request's port,
// windows and file, and what to read or erase. The end call is the programming
// page's ProgDone with the job itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "report/programming_record.h"

namespace corvane {

// What a read or an erase covered: the chip addresses (both inclusive), the
// bytes read from the chip and those of them the file holds (erased parts
// left out), or the bytes erased. Bytes count as a HEX file of the chip does
// (a PIC24F address is two bytes). Told once the run has succeeded.
struct MemorySpan {
  uint32_t first = 0, last = 0;
  uint64_t bytesRead = 0;
  uint64_t bytesInFile = 0;
  uint64_t bytesErased = 0;
  // A mass erase: the chip erased all of its flash, however large it really
  // is; first..last is what its flash size register (sizeFromRegister) or the
  // family table gives, and what was found erased.
  bool wholeChip = false;
  bool sizeFromRegister = false;
  // Addresses within first..last that were not erased: the region the
  // bootloader keeps for itself.
  std::optional<std::pair<uint32_t, uint32_t>> kept = std::nullopt;
};

class MemorySpanWindow {
 public:
  virtual ~MemorySpanWindow() = default;
  virtual void Span(const MemorySpan& span) = 0;
};

struct MemoryJob : ProgrammingJob {
  // The chip's own addresses, both inclusive (PIC24F program-memory addresses,
  // STM32 byte addresses); none: all of program memory. A read writes filePath.
  std::optional<std::pair<uint32_t, uint32_t>> range;
  // Asked before an erase (the text says what will be erased); true goes on.
  // Empty: the answer is yes (the user said so on the command line).
  std::function<bool(const std::string&)> confirm;
  MemorySpanWindow* spanWindow = nullptr;  // optional
};

}  // namespace corvane
