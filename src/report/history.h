// The history: one line of JSON for every run of either program (write,
// verify, read, erase, wifi), appended to a file in the user's state folder,
// so that weeks later one can still say what went onto which board. Several
// runs may append at once, from threads and from processes: each line goes out
// in one append, and the file is rotated at kHistoryRotateBytes, one older file
// ("history.jsonl.1") kept.
//
// A front end makes a HistoryEntry once its run has ended and calls
// AppendHistory; a line that cannot be written costs the caller a warning,
// never the run.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct HistoryEntry {
  std::string time;        // ISO 8601 with the local offset; AppendHistory fills it when empty
  std::string program;     // "command" or "desktop"
  std::string version;     // of that program
  std::string operation;   // "write", "verify", "read", "erase" or "wifi"
  std::string file;        // UTF-8 path as given; empty when the run takes none
  std::string fileSha256;  // of the file's bytes when the line is made; empty when unreadable
  int32_t portNumber = 0;  // COMn
  std::string device;      // what was opened: the device behind a port map link
  std::string chip;        // empty when not learned
  std::string verdict;     // "succeeded", "failed", "stopped" or "cancelled" (a question declined)
  uint64_t bytesWritten = 0;
  uint64_t bytesVerified = 0;
  // Read and erase runs: the bytes read, or erased, once the run got to its
  // end; none when it did not, and in lines written before they were kept.
  std::optional<uint64_t> bytesRead;
  std::optional<uint64_t> bytesErased;
  double seconds = 0;
  std::string error;  // the run's first error line; empty when none
  // Wi-Fi runs: the network name and interface mode. The key is never kept.
  std::string ssid;
  std::string interface;
};

constexpr uint64_t kHistoryRotateBytes = 10 * 1024 * 1024;

// "2026-12-16T17:49:05+03:00", the local time of now.
std::string HistoryTimeNow();

// The entry as one line of JSON (no line end), and back; nothing for a line
// that is not one of ours (a torn or foreign line is skipped, not fatal).
std::string HistoryLine(const HistoryEntry& entry);
std::optional<HistoryEntry> ParseHistoryLine(const std::string& line);

// "$XDG_STATE_HOME/corvane-programmer/history.jsonl" (~/.local/state when
// unset), "%LOCALAPPDATA%\Corvane Programmer\history.jsonl" on Windows; empty
// when neither the variable nor a home folder is known.
std::filesystem::path HistoryFilePath();

// Appends the entry to the history file (creating its folder), with its time
// and file digest filled in when they are empty. Returns empty on success,
// otherwise the reason, in the user's words, for a warning.
std::string AppendHistory(HistoryEntry entry);
// The same, to a file of the caller's choice.
std::string AppendHistoryTo(const std::filesystem::path& file, HistoryEntry entry);

// The entries of a history file, oldest first: its rotated older file, then
// itself. Lines that do not parse are left out; a line glued to a torn one is
// still read. Only regular files are read, never waiting on one (a FIFO in
// the file's place gives nothing); problem, when given, gets why a file that
// is there could not be read, empty otherwise.
std::vector<HistoryEntry> ReadHistory(const std::filesystem::path& file,
                                      std::string* problem = nullptr);

// The device a port map link leads to ("/dev/ttyUSB0"); a name that is no
// link is the device itself.
std::string DeviceBehind(const std::string& device);

// The platform's part (history_file_posix.cpp / history_file_win32.cpp).
namespace history_platform {
// The folder the history file lives in, per the platform's convention.
std::filesystem::path StateFolder();
// Appends text (one line with its end) in one write, first moving the file to
// "<file>.1" when it has reached rotateAt bytes; two processes that both find
// it full rotate it once. A last line left without its end (a write cut short
// by a full disk) gets it first, in the same write, so no line is glued to it.
// Only a regular file is written, and nothing waits: a FIFO or a device in its
// place is refused. Empty on success, else the reason.
std::string AppendLine(const std::filesystem::path& file, const std::string& text,
                       uint64_t rotateAt);
// The whole content of a regular file, opened without waiting. A file that is
// not there is empty; anything else that cannot be read gives the reason.
std::string ReadAll(const std::filesystem::path& file, std::string& text);
// The local time of now, and its offset from UTC in minutes (east positive).
std::tm LocalTimeNow(long& offsetMinutes);
}  // namespace history_platform

}  // namespace corvane
