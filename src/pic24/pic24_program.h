// The PIC24F programming sequence: identify, erase, write, read back, compare.
#pragma once

#include "image/firmware_image.h"
#include "report/programming_record.h"

namespace corvane {

// Runs one write or verify of a PIC24F image (program-memory addresses); reports
// through the job's windows and ends with exactly one ProgDone.
Verdict Pic24Program(const ProgrammingJob& job, const FirmwareImage& image);

}  // namespace corvane
