// The history file on POSIX systems: the XDG state folder, appends with
// O_APPEND in one write(2) under an flock(2), and rotation under an flock(2)
// of the full file.
// Every open is non-blocking and keeps regular files only.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "report/history.h"

namespace corvane::history_platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr const char* kNotARegularFile =
    "это не обычный файл (канал или устройство): удалите его, журнал начнётся заново";

constexpr int kMissing = -2;

// Opens the history without ever waiting: a FIFO in its place would hold the
// open (and then the write) until someone read it. Only a regular file is
// kept open; -1 with the reason otherwise, kMissing when there is none.
int OpenRegular(const std::filesystem::path& file, int flags, std::string& problem) {
  const int fd = ::open(file.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ENOENT) {
      problem = std::strerror(errno);
      return kMissing;
    }
    struct stat named {};
    problem = errno == ENXIO || (::stat(file.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
                  ? kNotARegularFile
                  : std::strerror(errno);
    return -1;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    problem = kNotARegularFile;
    return -1;
  }
  return fd;
}

// Read as well as appended to: the last byte tells whether the last line has its end.
int OpenForAppend(const std::filesystem::path& file, std::string& problem) {
  return OpenRegular(file, O_RDWR | O_APPEND | O_CREAT, problem);
}

// Held while the last byte is looked at and the line goes in: another
// appender's line is never seen half-written (its end not yet there), which
// would add an empty line. As on Windows, waits 5 s at most, then goes on
// without it.
class AppendLock {
 public:
  explicit AppendLock(int fd) : fd_(fd) {
    for (int tries = 0; tries < 500; ++tries) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~AppendLock() {
    if (held_) ::flock(fd_, LOCK_UN);
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  int fd_;
  bool held_ = false;
};

// A line end first when the file's last line has none.
std::string MendedLine(int fd, const std::string& text) {
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_size == 0) return text;
  char last = '\n';
  if (::pread(fd, &last, 1, opened.st_size - 1) == 1 && last != '\n') return "\n" + text;
  return text;
}

// Moves a full file aside. Whoever holds the lock first rotates; another
// process that found the same file full sees, once it holds the lock, that
// the name now belongs to a new file, and leaves it.
void RotateIfFull(const std::filesystem::path& file, int fd, uint64_t rotateAt) {
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || static_cast<uint64_t>(opened.st_size) < rotateAt) return;
  if (::flock(fd, LOCK_EX) != 0) return;
  struct stat named {};
  if (::stat(file.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
      named.st_dev == opened.st_dev && static_cast<uint64_t>(named.st_size) >= rotateAt) {
    std::filesystem::path older = file;
    older += ".1";
    (void)::rename(file.c_str(), older.c_str());
  }
  ::flock(fd, LOCK_UN);
}

}  // namespace

std::filesystem::path StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The XDG rules ignore a relative path.
  if (state != nullptr && state[0] == '/')
    return std::filesystem::path(state) / "corvane-programmer";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::filesystem::path(home) / ".local" / "state" / "corvane-programmer";
}

std::string AppendLine(const std::filesystem::path& file, const std::string& text,
                       uint64_t rotateAt) {
  std::string problem;
  {
    const Descriptor first(OpenForAppend(file, problem));
    if (first.get() < 0) return problem;
    RotateIfFull(file, first.get(), rotateAt);
  }
  // Opened again: after a rotation the name holds a new file.
  const Descriptor fd(OpenForAppend(file, problem));
  if (fd.get() < 0) return problem;
  const AppendLock lock(fd.get());
  const std::string line = MendedLine(fd.get(), text);
  ssize_t written;
  do {
    written = ::write(fd.get(), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return std::strerror(errno);
  if (static_cast<size_t>(written) != line.size()) return "запись не полная";
  return {};
}

std::string ReadAll(const std::filesystem::path& file, std::string& text) {
  text.clear();
  std::string problem;
  const Descriptor fd(OpenRegular(file, O_RDONLY, problem));
  if (fd.get() < 0) return fd.get() == kMissing ? std::string() : problem;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::strerror(errno);
    if (got == 0) return {};
    text.append(buffer, static_cast<size_t>(got));
  }
}

std::tm LocalTimeNow(long& offsetMinutes) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  offsetMinutes = local.tm_gmtoff / 60;
  return local;
}

}  // namespace corvane::history_platform
