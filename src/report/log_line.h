// printf-style log lines for the runs, one rule for all: the whole text, never
// cut short. Text from outside (file names, console output) goes in as an
// argument, never as the format.
#pragma once

#include <cstdarg>
#include <string>

#include "report/report.h"

// Format checks: the standard formats (%zu...), on MinGW too (gnu_printf); none for MSVC.
#if defined(_MSC_VER)
#define CORVANE_PRINTF_FORMAT(formatAt, argsAt)
#elif defined(__MINGW32__)
#define CORVANE_PRINTF_FORMAT(formatAt, argsAt) \
  __attribute__((format(gnu_printf, formatAt, argsAt)))
#else
#define CORVANE_PRINTF_FORMAT(formatAt, argsAt) __attribute__((format(printf, formatAt, argsAt)))
#endif

namespace corvane {

std::string FormatText(const char* format, ...) CORVANE_PRINTF_FORMAT(1, 2);
std::string FormatTextV(const char* format, va_list args) CORVANE_PRINTF_FORMAT(1, 0);

// Logs the formatted line to the window; an empty line or no window logs nothing.
void LogLine(LogWindow* window, LogLevel level, const char* format, ...)
    CORVANE_PRINTF_FORMAT(3, 4);
void LogLineV(LogWindow* window, LogLevel level, const char* format, va_list args)
    CORVANE_PRINTF_FORMAT(3, 0);

}  // namespace corvane
