// A programming run as most tests start it: its reports going to a Recorder,
// its port the one a number resolves to.
#pragma once

#include "ports/port_names.h"
#include "report/programming_record.h"
#include "support/recorder.h"

namespace corvane::testing {

inline ProgrammingJob RecordedJob(Recorder& recorder, int portNumber) {
  ProgrammingJob job;
  job.logWindow = &recorder;
  job.pageWindow = &recorder;
  job.portNumber = portNumber;
  job.portDevice = ResolvePort(portNumber).device;
  return job;
}

}  // namespace corvane::testing
