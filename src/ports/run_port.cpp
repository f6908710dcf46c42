#include "ports/run_port.h"

#include "report/log_line.h"
#include "serial/modem_lines.h"
#include "serial/serial_port.h"

namespace corvane {

bool CheckPortNumber(LogWindow* log, int32_t portNumber) {
  if (portNumber >= 1) return true;
  LogLine(log, LogLevel::Error, "Неправильный номер порта %d", portNumber);
  return false;
}

bool OpenPortOrLog(LogWindow* log, const std::string& device, const std::string& failedLine,
                   const std::function<bool()>& open) {
  if (open()) return true;
  const int error = LastPortError();
  LogLine(log, LogLevel::Error, "%s", failedLine.c_str());
  LogLine(log, LogLevel::Error, "%s", PortOpenFailureReason(device, error).c_str());
  return false;
}

namespace {

std::string SequenceText(const ModemLineSequence& sequence) {
  const std::string steps = ModemLinesText(sequence);
  return sequence.name.empty() ? steps : sequence.name + " (" + steps + ")";
}

}  // namespace

void LogBootLines(LogWindow* log, const BootLines& lines) {
  if (!lines.enter.steps.empty())
    LogLine(log, LogLevel::Info, "Вход в загрузчик линиями DTR и RTS: %s",
            SequenceText(lines.enter).c_str());
  if (!lines.leave.steps.empty())
    LogLine(log, LogLevel::Info, "После работы выход из загрузчика линиями DTR и RTS: %s",
            SequenceText(lines.leave).c_str());
}

bool OpenProgrammingPort(const ProgrammingJob& job, const std::function<bool()>& open) {
  if (!CheckPortNumber(job.logWindow, job.portNumber)) return false;
  const std::string failed = FormatText("Не могу открыть порт COM%d", job.portNumber);
  if (!OpenPortOrLog(job.logWindow, job.portDevice, failed, open)) return false;
  LogLine(job.logWindow, LogLevel::Info, "Порт COM%d, скорость %d", job.portNumber, job.baudRate);
  if (job.bootLines != nullptr) LogBootLines(job.logWindow, *job.bootLines);
  return true;
}

}  // namespace corvane
