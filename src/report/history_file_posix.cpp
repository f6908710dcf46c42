// The history file on POSIX systems: the XDG state folder, appends with
// O_APPEND in one write(2), and rotation under an flock(2) of the full file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

int OpenForAppend(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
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
  {
    const Descriptor first(OpenForAppend(file));
    if (first.get() < 0) return std::strerror(errno);
    RotateIfFull(file, first.get(), rotateAt);
  }
  // Opened again: after a rotation the name holds a new file.
  const Descriptor fd(OpenForAppend(file));
  if (fd.get() < 0) return std::strerror(errno);
  ssize_t written;
  do {
    written = ::write(fd.get(), text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return std::strerror(errno);
  if (static_cast<size_t>(written) != text.size()) return "запись не полная";
  return {};
}

std::tm LocalTimeNow(long& offsetMinutes) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  offsetMinutes = local.tm_gmtoff / 60;
  return local;
}

}  // namespace corvane::history_platform
