// The link under the console conversation: opens the port at 57600 8N1, sends
// short texts, collects what the board prints by polling the port, waits for a
// text in what was collected, reports every failure in words, and closes the
// port with the run's one end message.
//
// Calling order within a run: ConsoleOpenPort, then any number of ConsoleSend,
// ConsoleReadMore and ConsoleWaitFor, then ConsoleFinish.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/config_job.h"
#include "report/report.h"

namespace corvane {

// Polling of ConsoleReadMore: the pause after an empty poll, and how many empty
// polls in a row end a collection before and after the first byte came.
inline constexpr int kConsolePollPauseMs = 1;
inline constexpr int kConsoleIdleLimitFirst = 2000;
inline constexpr int kConsoleIdleLimitFlowing = 500;
// receiveBuffer holds at most this many bytes, always followed by a 0 byte.
inline constexpr uint32_t kConsoleBufferLimit = 2047;

inline constexpr uint32_t kConsoleBaudRate = 57600;
inline constexpr uint32_t kConsoleReadTimeoutMs = 1000;
inline constexpr uint32_t kConsoleWriteTimeoutMs = 2000;

// Opens the port of job.portNumber and applies the line settings. On failure it
// has reported why, closed the port and sent the end message: the caller stops.
bool ConsoleOpenPort(ConfigJob& job);

// Closes the port if open and sends the run's end message.
void ConsoleFinish(ConfigJob& job);

// Writes the bytes of a console text. A secret text shows as eight asterisks
// in the verbose "Send" line.
bool ConsoleSend(ConfigJob& job, std::string_view text, bool secret = false);

// Collects board output until receivedCount reaches `wanted`, the buffer is
// full or the line goes quiet. False only when a port call failed.
bool ConsoleReadMore(ConfigJob& job, uint32_t wanted, uint32_t* added = nullptr);

// True once the text is among the held data; everything up to and including
// its first occurrence is consumed.
bool ConsoleWaitFor(ConfigJob& job, std::string_view text);

// One log line formatted as printf does, from a UTF-8 format and UTF-8
// arguments; console bytes must be turned into UTF-8 and passed as arguments,
// never as the format. An empty result logs nothing.
void ConsoleLog(ConfigJob& job, LogLevel level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// The two error lines of a failed port call: its name, then the system's text.
void ConsoleReportError(ConfigJob& job, const char* callName);

}  // namespace corvane
