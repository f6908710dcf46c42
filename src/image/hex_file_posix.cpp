#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/hex_file.h"
#include "report/system_error_text.h"

namespace corvane {
namespace {

class PosixFileSource : public HexByteSource {
 public:
  explicit PosixFileSource(int fd) : fd_(fd) {}
  ~PosixFileSource() override { ::close(fd_); }
  PosixFileSource(const PosixFileSource&) = delete;
  PosixFileSource& operator=(const PosixFileSource&) = delete;

  ptrdiff_t Read(char* into, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, into, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

  bool Rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0; }

  uint64_t SizeHint() const override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<uint64_t>(info.st_size);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<HexByteSource> OpenHexFile(const std::string& path, std::string& reason) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, and a terminal
  // could become ours; the type is checked on what was opened, not on a name
  // that may change meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      reason = "файл не найден";
    } else if (error == EACCES || error == EPERM) {
      reason = "нет прав на чтение файла";
    } else {
      reason = ErrnoText(error);
    }
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = S_ISDIR(info.st_mode) ? "это папка, а не файл" : "это не обычный файл";
    ::close(fd);
    return nullptr;
  }
  // Reads of a regular file never wait anyway; clear the flag all the same.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<PosixFileSource>(fd);
}

}  // namespace corvane
