#include "report/log_line.h"

#include <cstdio>

namespace corvane {

std::string FormatTextV(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

void LogLineV(LogWindow* window, LogLevel level, const char* format, va_list args) {
  const std::string text = FormatTextV(format, args);
  if (!text.empty() && window != nullptr) window->Log(text, level);
}

void LogLine(LogWindow* window, LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogLineV(window, level, format, args);
  va_end(args);
}

}  // namespace corvane
