// printf-style log lines for the runs, one rule for all: the whole text, never
// cut short. Text from outside (file names, console output) goes in as an
// argument, never as the format.
#pragma once

#include <cstdarg>
#include <string>

#include "report/report.h"

namespace corvane {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Logs the formatted line to the window; an empty line or no window logs nothing.
void LogLine(LogWindow* window, LogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace corvane
