// The STM32 runs: programming or comparing a file, as both programs ask for it,
// and the bare identification of the chip, as the job's stm32 request says.
#pragma once

#include "image/firmware_image.h"
#include "report/programming_record.h"

namespace corvane {

// Identifies the bootloader and chip family, then either test-reads the start
// of flash (identification, which never succeeds: the file was not touched) or
// erases, writes and compares the job's file, as the job read it, or only
// compares it; reports through the job's windows and ends with exactly one
// ProgDone.
Verdict Stm32Program(const ProgrammingJob& job, const ByteImage& file);

}  // namespace corvane
