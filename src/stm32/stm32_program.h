// The STM32 identification run.
#pragma once

#include "report/programming_job.h"

namespace corvane {

// Identifies the bootloader and chip family and test-reads the start of flash;
// reports through the job's windows and ends with exactly one ProgDone.
Verdict Stm32Program(const ProgrammingJob& job);

}  // namespace corvane
