// One "Запись" (write) or "Проверка" (verify) request of the firmware page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "report/report.h"

namespace corvane {

class PortTrace;

// Owned by the page for its whole life and filled before each run; the worker
// and the sequences only read it, and only while the run is on.
struct ProgrammingJob {
  LogWindow* logWindow = nullptr;           // every log line of the run
  ProgramPageWindow* pageWindow = nullptr;  // progress and the one end call
  std::function<int()> stopCheck;           // non-zero ends the run at its next safe point
  int32_t portNumber = 0;                   // the COM port of the log lines; below 1 is rejected
  std::string portDevice;                   // what to open, as ResolvePort gave it
  int32_t baudRate = 57600;
  std::string filePath;        // UTF-8
  int32_t verifyOnly = 0;      // 0: erase, write, verify; 1: verify only
  PortTrace* trace = nullptr;  // sees every byte on the port (the command's serial trace)
};

}  // namespace corvane
