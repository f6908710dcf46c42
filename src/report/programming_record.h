// One "Запись" (write) or "Проверка" (verify) request of the firmware page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "report/report.h"

namespace corvane {

class PortTrace;
struct BootLines;

// What a run does with an STM32 file. Both programs set program: the chip is
// written or compared; without it the run only identifies the chip and ends
// as failed, since the file was neither written nor compared.
struct Stm32Request {
  bool program = false;    // false: identify only; true: as verifyOnly says, write or compare
  bool massErase = false;  // erase the whole flash rather than the pages the file touches
  bool go = false;         // start the code after a good run
  // Where the code's vector table is (Go loads the stack pointer from it);
  // none: the file's lowest address.
  std::optional<uint32_t> goAddress;
  bool unprotect = false;  // remove read-out or write protection when the chip has it
  // Asked before protection is removed (the text says what will happen); true
  // goes on. Empty: the answer is yes (the user said so on the command line).
  std::function<bool(const std::string&)> confirm;
};

// Owned by the page for its whole life and filled before each run; the worker
// and the sequences only read it, and only while the run is on.
struct ProgrammingJob {
  LogWindow* logWindow = nullptr;           // every log line of the run
  ProgramPageWindow* pageWindow = nullptr;  // progress and the one end call
  std::function<bool()> stopCheck;          // true ends the run at its next safe point
  int32_t portNumber = 0;                   // the COM port of the log lines; below 1 is rejected
  std::string portDevice;                   // what to open, as ResolvePort gave it
  int32_t baudRate = 57600;
  std::string filePath;  // UTF-8
  // Where a raw binary file's first byte goes; none: the file is Intel HEX.
  std::optional<uint32_t> binaryAddress;
  bool verifyOnly = false;     // false: erase, write, verify; true: verify only
  PortTrace* trace = nullptr;  // sees every byte on the port (the command's serial trace)
  // DTR and RTS played to enter the bootloader and leave it (nullptr: left alone).
  const BootLines* bootLines = nullptr;
  Stm32Request stm32;  // what an STM32 file is for
  // A PIC24F file whose configuration words sit where other chips keep them,
  // not where the identified one does: true refuses it before anything is
  // erased, naming the command's --force; false (the desktop page) warns and
  // goes on.
  bool refuseOtherChip = false;
};

}  // namespace corvane
