// The command's platform twin on the Windows console (see platform.h).
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/platform.h"
#include "serial/win32_text.h"

namespace corvane::cli {
namespace {

std::atomic<bool> stopSeen{false};
HANDLE stopEvent = nullptr;  // made once by CatchStopRequests, lives with the process

// Ctrl-C, Ctrl-Break, closing the console window, logging off, shutting down:
// each is a request to stop that the run answers at its next safe point; a
// second one, once a run watches for them, ends the program at once (the
// system closes its port).
BOOL WINAPI OnConsoleControl(DWORD) {
  if (stopSeen.exchange(true) && stopEvent != nullptr) ExitProcess(128 + 2);
  if (stopEvent != nullptr) SetEvent(stopEvent);
  return TRUE;
}

HANDLE ConsoleOf(std::FILE* stream) {
  if (stream == nullptr) return INVALID_HANDLE_VALUE;
  const int fd = _fileno(stream);
  // _isatty says "non-zero", not 1; the NUL device passes it, so the console
  // mode decides.
  if (fd < 0 || _isatty(fd) == 0) return INVALID_HANDLE_VALUE;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) ? handle : INVALID_HANDLE_VALUE;
}

WORD AttributesOf(LogLevel level, WORD normal) {
  switch (level) {
    case LogLevel::Success:
      return FOREGROUND_GREEN | FOREGROUND_INTENSITY;
    case LogLevel::Warning:
      return FOREGROUND_RED | FOREGROUND_GREEN;
    case LogLevel::Error:
      return FOREGROUND_RED | FOREGROUND_INTENSITY;
    case LogLevel::Detail:
      return FOREGROUND_INTENSITY;
    case LogLevel::Info:
      break;
  }
  return normal | FOREGROUND_INTENSITY;
}

// The console takes text as UTF-16: bytes written to it would be read in
// its code page.
void WriteConsoleText(HANDLE console, const std::string& text) {
  const std::wstring wide = Utf16FromUtf8(text);
  DWORD written = 0;
  WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// Closes a console handle on every path.
struct ConsoleHandle {
  HANDLE handle;
  ~ConsoleHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

void PrepareConsole() {
  // For the lines printed with printf (help, tables); the log lines go to
  // the console as UTF-16.
  SetConsoleOutputCP(CP_UTF8);
}

int TerminalColumns(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool IsTerminal(std::FILE* stream) {
  return ConsoleOf(stream) != INVALID_HANDLE_VALUE;
}

bool StandardInputIsTerminal() {
  return IsTerminal(stdin);
}

void WriteLine(std::FILE* stream, const std::string& text, LogLevel level, bool colour) {
  const HANDLE console = ConsoleOf(stream);
  if (console == INVALID_HANDLE_VALUE) {
    // A pipe or a file gets the UTF-8 bytes as they are.
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    return;
  }
  std::fflush(stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool known = GetConsoleScreenBufferInfo(console, &info) != FALSE;
  if (colour && known) SetConsoleTextAttribute(console, AttributesOf(level, info.wAttributes));
  WriteConsoleText(console, text);
  if (colour && known) SetConsoleTextAttribute(console, info.wAttributes);
  WriteConsoleText(console, "\n");
}

void EraseLine(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  if (console == INVALID_HANDLE_VALUE) return;
  std::fflush(stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  COORD start{0, info.dwCursorPosition.Y};
  DWORD written = 0;
  FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
  SetConsoleCursorPosition(console, start);
}

void EraseLinesAbove(std::FILE* stream, int lines) {
  const HANDLE console = ConsoleOf(stream);
  if (console == INVALID_HANDLE_VALUE || lines <= 0) return;
  std::fflush(stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  const SHORT top =
      static_cast<SHORT>(info.dwCursorPosition.Y > lines ? info.dwCursorPosition.Y - lines : 0);
  COORD start{0, top};
  DWORD written = 0;
  const DWORD cells =
      static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y - top + 1);
  FillConsoleOutputCharacterW(console, L' ', cells, start, &written);
  SetConsoleCursorPosition(console, start);
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

PromptAnswer PromptWithoutEcho(const char* prompt, size_t maxLength) {
  const ConsoleHandle input{OpenConsole(L"CONIN$")};
  const ConsoleHandle output{OpenConsole(L"CONOUT$")};
  DWORD saved = 0;
  if (input.handle == INVALID_HANDLE_VALUE || !GetConsoleMode(input.handle, &saved)) {
    return {};
  }
  // Ctrl-C must reach the handler (and end the prompt) rather than the line.
  const BOOL handlerSet = SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  stopSeen = false;
  SetConsoleMode(input.handle, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                                   ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  if (output.handle != INVALID_HANDLE_VALUE) WriteConsoleText(output.handle, prompt);

  std::wstring line;
  bool ok = false;
  for (;;) {
    wchar_t c = 0;
    DWORD got = 0;
    if (!ReadConsoleW(input.handle, &c, 1, &got, nullptr) || got == 0 || stopSeen) break;
    if (c == L'\n') {
      ok = true;
      break;
    }
    if (c != L'\r') line += c;
    if (line.size() > maxLength) break;
  }
  SetConsoleMode(input.handle, saved);
  if (handlerSet) SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  if (output.handle != INVALID_HANDLE_VALUE) WriteConsoleText(output.handle, "\n");
  std::string text = Utf8FromUtf16(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  PromptAnswer answer;
  if (stopSeen) answer.signal = 2;  // Ctrl-C, as SIGINT elsewhere
  if (!ok || stopSeen) {
    SecureZeroMemory(text.data(), text.size());
    stopSeen = false;
    return answer;
  }
  answer.text = std::move(text);
  return answer;
}

// Ctrl-C aborts the console read, and the control handler notes the stop.
std::optional<std::string> ReadAnswerLine(size_t maxLength, bool (*stopped)()) {
  std::string line;
  char piece[64];
  while (!stopped() && std::fgets(piece, sizeof piece, stdin) != nullptr && !stopped()) {
    std::string text(piece);
    const bool ended = !text.empty() && text.back() == '\n';
    if (ended) text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line += text.substr(0, maxLength - std::min(maxLength, line.size()));
    if (ended) return line;
  }
  if (stopped() || line.empty()) return std::nullopt;
  return line;
}

void CatchStopRequests() {
  if (stopEvent == nullptr) stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool StopRequested() {
  return stopSeen;
}

void WaitForStopRequest() {
  if (stopEvent == nullptr) return;
  WaitForSingleObject(stopEvent, INFINITE);
}

// Windows names every port by its COM name; there is no device path to add.
Result<int> PortNumberOfDevicePath(const std::string& path) {
  return Refusal{"Неправильное имя порта " + path};
}

}  // namespace corvane::cli
