// The closing lines of a write or verify run, in the words both the command and
// the desktop program end it with: what was done, or how far the run got and
// what the board may hold now.
#pragma once

#include <string>

#include "report/report.h"

namespace corvane {

// The closing lines of a run on a board (write, verify, read, erase): one of
// them ends it, as its verdict says.
struct EndTexts {
  std::string stopped;  // after a stop
  std::string summary;  // after success; empty when nothing was done to report
  std::string failed;   // after a failure or a declined question
};

// facts: as the run told them last; boardTouched: an erase, unprotect or write
// request has gone out (or write progress was seen).
EndTexts ProgramEndings(const RunFacts& facts, double seconds, bool verifyOnly, bool boardTouched);

// The line that ends a run with this verdict (the summary may be empty).
const std::string& EndText(const EndTexts& texts, Verdict verdict);

// "1,25 с"
std::string SecondsText(double seconds);

// How a closing line begins: "Итог: ", and the chip when the run learned it,
// "Итог: PIC24FJ64GA002, ".
std::string SummaryStart(const std::string& chip);

}  // namespace corvane
