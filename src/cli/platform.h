// What the command needs of the system beyond the core: the terminal, the key
// prompt, the user's request to stop, the local clock and a device given by
// path. platform_posix.cpp and platform_win32.cpp implement it; CMake picks one.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/refusal.h"
#include "report/report.h"

namespace corvane::cli {

// Once, first thing in main: a Windows console shows UTF-8 output as text.
void PrepareConsole();

// True when the stream is an interactive terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);
bool StandardInputIsTerminal();
// The width in columns of the terminal the stream is, or 0 when it is none
// (or will not say).
int TerminalColumns(std::FILE* stream);

// One line of UTF-8 text and its line end, coloured by level when colour is
// set (the stream is then a terminal).
void WriteLine(std::FILE* stream, const std::string& text, LogLevel level, bool colour);
// Blanks the terminal line the cursor is on and returns to its start.
void EraseLine(std::FILE* stream);
// Blanks the given number of lines above the cursor and puts the cursor at the
// start of the first of them (the progress lines of several boards).
void EraseLinesAbove(std::FILE* stream, int lines);

std::tm LocalTime(std::time_t when);

// What a prompt gave: the line typed, or nothing when there is no terminal, input
// ended, the line grew past its limit or a signal ended the prompt (`signal`
// then names it; Ctrl-C on Windows counts as SIGINT).
struct PromptAnswer {
  std::optional<std::string> text;
  int signal = 0;
};

// Asks on the terminal with echo off, for at most maxLength bytes; the terminal
// (and on POSIX the signal handlers) are set back on every path, whatever ends it.
// On POSIX a signal that stops the program (Ctrl-Z) gives the echo back while
// stopped and hides the typing again on continue.
PromptAnswer PromptWithoutEcho(const char* prompt, size_t maxLength);

// One line typed on standard input, without its line end, at most maxLength
// bytes of it; nothing when input ended or `stopped` said so first (it is asked
// while the line is awaited, so that Ctrl-C ends the wait).
std::optional<std::string> ReadAnswerLine(size_t maxLength, bool (*stopped)());

// A path given as UTF-8 text, as the file system takes it (on Windows a
// std::string would be read in the ANSI code page, byte by byte).
inline std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The user's request to stop (Ctrl-C, and the system's requests to end the
// program): noted from the moment CatchStopRequests is called, so that a run
// can end at its next safe point and close its port.
void CatchStopRequests();
bool StopRequested();
// Blocks until a stop request arrives; CatchStopRequests must come first, and
// before any thread is started.
void WaitForStopRequest();

// A device the user named by its path ("/dev/ttyUSB0"): its port number, or
// why it cannot be used.
Result<int> PortNumberOfDevicePath(const std::string& path);

}  // namespace corvane::cli
