// The lines a run logs about its port, in the words every run shares: a number
// that names no port, a port that would not open and why, the port a
// programming run works on. The runs open the port themselves, through their
// link or session; these only say what came of it, so that the three runs say
// it alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "report/programming_record.h"
#include "report/report.h"

namespace corvane {

// A number below 1 names no port: logs "Неправильный номер порта %d". True when
// the number can be opened.
bool CheckPortNumber(LogWindow* log, int32_t portNumber);

// Opens the port through open(); when that fails, logs failedLine and then why,
// in the system's words and with what to do (PortOpenFailureReason of device).
// True when the port is open.
bool OpenPortOrLog(LogWindow* log, const std::string& device, const std::string& failedLine,
                   const std::function<bool()>& open);

struct BootLines;

// What the lines DTR and RTS do around the run, one line for each sequence
// given: "Вход в загрузчик линиями DTR и RTS: rts-boot0 (rts=0,dtr=1:100,...)".
void LogBootLines(LogWindow* log, const BootLines& lines);

// A programming run's port: the number checked, the port opened ("Не могу
// открыть порт COM%d" when it does not), and "Порт COM%d, скорость %d" once it
// is, then the job's boot lines (LogBootLines).
bool OpenProgrammingPort(const ProgrammingJob& job, const std::function<bool()>& open);

}  // namespace corvane
