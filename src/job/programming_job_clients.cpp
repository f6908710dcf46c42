// Kept apart from the job itself so that tests driving the job through their own
// hand-offs do not link the real bootloader clients.
#include "job/programming_job.h"
#include "pic24/pic24_program.h"
#include "stm32/stm32_program.h"

namespace corvane {

Verdict RunProgrammingJob(const ProgrammingJob& job) {
  return RunProgrammingJob(job, ProgramHandoffs{Pic24Program, Stm32Program});
}

}  // namespace corvane
