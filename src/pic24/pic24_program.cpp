#include "pic24/pic24_program.h"

namespace corvane {

// Placeholder until the PIC24F client is in: it programs nothing and says so.
int Pic24Program(const ProgrammingJob& job, const FirmwareImage&) {
  job.logWindow->Log("PIC24F: not built yet", LogLevel::Error);
  job.pageWindow->ProgDone(job);
  return 0;
}

}  // namespace corvane
