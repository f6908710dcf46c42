// One "Запись" (write) or "Проверка" (verify) request of the firmware page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "job/report.h"

namespace corvane {

// Owned by the page for its whole life and filled before each run; the worker
// and the sequences only read it, and only while the run is on.
struct ProgrammingJob {
  LogWindow* logWindow = nullptr;           // every log line of the run
  ProgramPageWindow* pageWindow = nullptr;  // progress and the one end call
  std::function<int()> stopCheck;           // non-zero ends the PIC24F erase and block stages
  int32_t portNumber = 0;                   // the COM port; below 1 is rejected
  int32_t baudRate = 57600;
  std::string filePath;    // UTF-8
  int32_t verifyOnly = 0;  // 0: erase, write, verify; 1: verify only
};

// The worker procedure: reads the file, chooses the target from its addresses and
// hands over to the PIC24F sequence or the STM32 identification run. Every path
// ends with exactly one pageWindow->ProgDone(job) as the run's last report.
int RunProgrammingJob(const ProgrammingJob& job);

struct FirmwareImage;

// The two sequences a run hands over to. RunProgrammingJob(job) passes the real
// Pic24Program and Stm32Program; tests pass their own to see which was taken.
// Each must end its run with exactly one ProgDone.
struct ProgramHandoffs {
  std::function<int(const ProgrammingJob&, const FirmwareImage&)> pic24;
  std::function<int(const ProgrammingJob&)> stm32;
};

int RunProgrammingJob(const ProgrammingJob& job, const ProgramHandoffs& handoffs);

}  // namespace corvane
