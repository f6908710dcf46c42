// The link under the console conversation: opens the port at 57600 8N1, sends
// short texts, collects what the board prints by polling the port, waits for a
// text in what was collected, reports every failure in words, and closes the
// port with the run's one end message.
//
// Calling order within a run: ConsoleOpenPort, then any number of ConsoleSend,
// ConsoleReadMore and ConsoleWaitFor, then ConsoleFinish, all on the run's
// ConsoleSession.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/code_page.h"
#include "console/console_text.h"
#include "report/config_record.h"
#include "report/log_line.h"
#include "report/report.h"
#include "serial/serial_port.h"

namespace corvane {

// Polling of ConsoleReadMore: the pause after an empty poll, how long a
// collection waits for the board to start answering, and how long a quiet
// line ends it once bytes flow. Time, not a count of polls: a 1 ms pause
// lasts 15 ms on some systems.
inline constexpr std::chrono::milliseconds kConsolePollPause{1};
inline constexpr std::chrono::milliseconds kConsoleFirstByteTimeout{2000};
inline constexpr std::chrono::milliseconds kConsoleIdleTimeout{500};
// The longest a wait goes on while the board talks without printing its text.
inline constexpr std::chrono::milliseconds kConsoleWaitLimit{60000};
// receiveBuffer holds at most this many bytes, always followed by a 0 byte.
inline constexpr uint32_t kConsoleBufferLimit = 2047;

// The working state of one run on the console, made by the run and passed
// down to every call of the link: the open port, what the board printed and no
// wait has consumed yet, and what keeps the key out of the log. Two runs never
// share one.
struct ConsoleSession {
  explicit ConsoleSession(const ConfigJob& request)
      // The key as sent, and as typed: a board may say it back either way.
      : job(request),
        keyMask(
            std::vector<std::string>{ToConsoleText(request.key, request.codePage), request.key}) {}

  const ConfigJob& job;
  SerialPort port;
  std::array<char, kConsoleBufferLimit + 1> receiveBuffer{};  // held text, 0-terminated
  uint32_t receivedCount = 0;                                 // bytes held (0 to 2047)
  SecretMask keyMask;
  bool stopped = false;  // the run ended at a stop the job's stopCheck asked for
  std::chrono::milliseconds waitLimit = kConsoleWaitLimit;
};

inline constexpr uint32_t kConsoleBaudRate = 57600;
inline constexpr uint32_t kConsoleReadTimeoutMs = 1000;
inline constexpr uint32_t kConsoleWriteTimeoutMs = 2000;

// Opens the port of the job's portDevice, applies the line settings and drops what an
// earlier run left waiting in the input queue. On failure it has reported why,
// closed the port and sent the end message: the caller stops.
bool ConsoleOpenPort(ConsoleSession& session);

// Closes the port if open and sends the run's end message (after the last
// Detail line of received text, when one was held back).
void ConsoleFinish(ConsoleSession& session);

// Writes the bytes of a console text. A secret text shows as eight asterisks
// in the verbose "Send" line. False also when the job's stopCheck asks to stop
// ("Прервано пользователем" is logged then).
bool ConsoleSend(ConsoleSession& session, std::string_view text, bool secret = false);

// Collects board output until receivedCount reaches `wanted`, the buffer is
// full, the line goes quiet or the session's waitLimit has passed. False when a port call failed or
// the job's stopCheck asked to stop.
bool ConsoleReadMore(ConsoleSession& session, uint32_t wanted, uint32_t* added = nullptr);

// True once the text is among the held data (0 bytes included); everything up
// to and including its first occurrence is consumed. While it is not, the wait
// collects for as long as the board keeps sending, however its output is split
// and however much comes first: a full buffer keeps only the end that may
// begin the text. It fails with the time-out line only once a collection
// brings nothing (the line is quiet) or the session's waitLimit has passed.
bool ConsoleWaitFor(ConsoleSession& session, std::string_view text);

// One log line formatted as printf does, from a UTF-8 format and UTF-8
// arguments; console bytes must be turned into UTF-8 and passed as arguments,
// never as the format. An empty result logs nothing.
void ConsoleLog(ConsoleSession& session, LogLevel level, const char* format, ...)
    CORVANE_PRINTF_FORMAT(3, 4);

// The two error lines of a failed port call: its name, then the system's text.
void ConsoleReportError(ConsoleSession& session, const char* callName);

}  // namespace corvane
