// The wireless settings run of a V20 board, over its ConfigJob.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/config_record.h"

namespace corvane {

// The menu keys of an interface mode: RsGate '5', '6', 'e', 'g', 'h'; otherwise
// (PPPoS, or no choice) '8', '3', 'f'.
std::vector<int32_t> MenuKeysFor(bool rsGate);

// Why the board could not be sent exactly the name and key the job's menu keys
// would send (a control character, or a character the console's code page
// cannot carry): the Error line to show. Empty when they can be sent. The run
// refuses such a job before it opens the port; a page or the command can ask
// first and not start it.
std::string CheckConsoleText(const ConfigJob& job);

// The worker procedure of a run; ends with exactly one pageWindow->ConfigDone(job)
// and returns the run's verdict.
Verdict RunConfigJob(const ConfigJob& job);

}  // namespace corvane
