#include "stm32/stm32_program.h"

namespace corvane {

// Placeholder until the STM32 client is in: it talks to no chip and says so.
int Stm32Program(const ProgrammingJob& job) {
  job.logWindow->Log("STM32: not built yet", LogLevel::Error);
  job.pageWindow->ProgDone(job);
  return 0;
}

}  // namespace corvane
