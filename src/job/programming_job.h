// The programming job: one write or verify request, from the file to the board.
#pragma once

#include <functional>
#include <string>

#include "report/programming_record.h"
#include "report/report.h"

namespace corvane {

// The worker procedure: reads the file, chooses the target from its addresses and
// hands over to the PIC24F sequence or the STM32 identification run. Every path
// ends with exactly one pageWindow->ProgDone(job) as the run's last report; the
// run returns its verdict.
Verdict RunProgrammingJob(const ProgrammingJob& job);

struct ByteImage;
struct FirmwareImage;

// The two sequences a run hands over to, each given the file as the target was
// chosen by it: the PIC24F run in its pieces, the STM32 run in bytes.
// RunProgrammingJob(job) passes the real Pic24Program and Stm32Program; tests
// pass their own to see which was taken. Each must end its run with exactly
// one ProgDone.
struct ProgramHandoffs {
  std::function<Verdict(const ProgrammingJob&, const FirmwareImage&)> pic24;
  std::function<Verdict(const ProgrammingJob&, const ByteImage&)> stm32;
};

Verdict RunProgrammingJob(const ProgrammingJob& job, const ProgramHandoffs& handoffs);

}  // namespace corvane
