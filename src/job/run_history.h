// A run of the desktop program (or any front end without a shell of its own)
// with its line for the history: the run's reports pass through on their way
// to the job's own targets, and what the history keeps of them (the chip, the
// byte counts, the first error line, the verdict and the time) is noted in the
// entry. The caller fills in the program, its version and anything the run
// cannot know, then appends the entry with AppendHistory.
#pragma once

#include "job/memory_operation.h"
#include "report/config_record.h"
#include "report/history.h"
#include "report/programming_record.h"

namespace corvane {

// Runs RunProgrammingJob(job); entry gets "write" or "verify", the file, the
// port and the run's outcome.
Verdict RunProgrammingJobForHistory(const ProgrammingJob& job, HistoryEntry& entry);

// Runs RunMemoryJob; entry gets "read" or "erase", the file of a read, the
// port, the run's outcome and, once it got to its end, the bytes read or erased.
Verdict RunMemoryJobForHistory(MemoryOperation operation, MemoryTarget target, const MemoryJob& job,
                               HistoryEntry& entry);

// Runs RunConfigJob(job); entry gets "wifi", the port, the network name (never
// the key), the outcome. interface: the mode as the user chose it.
Verdict RunConfigJobForHistory(const ConfigJob& job, const std::string& interface,
                               HistoryEntry& entry);

// The verdict as the history writes it: "succeeded", "failed", "stopped" or "cancelled".
const char* HistoryVerdict(Verdict verdict);

}  // namespace corvane
