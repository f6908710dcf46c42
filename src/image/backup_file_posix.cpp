// The file a read writes, on POSIX: a temporary file of its own beside the
// target, made with O_EXCL, and a rename over the target once it is whole.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "image/backup_file.h"
#include "report/system_error_text.h"

namespace corvane {
namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kLinkHops = 40;
// Attempts at a name no other file has.
constexpr int kNameAttempts = 100;
// The part of the target's name the temporary name repeats, so that it stays
// within the system's limit on a name.
constexpr size_t kNameKept = 200;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a failed call on the folder or the temporary file means to the user.
std::string ReasonOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "папка не найдена";
    case EACCES:
    case EPERM:
      return "нет прав на запись в папку";
    case EISDIR:
      return "это папка, а не файл";
    case ENOSPC:
    case EDQUOT:
      return "нет места на диске";
    case EROFS:
      return "диск только для чтения";
    case ELOOP:
      return "слишком много символических ссылок";
    default:
      return ErrnoText(error);
  }
}

// Where the chain of symbolic links at path leads: the file a write through
// the link is to change. path itself when it is no link or is not there.
bool FollowLinks(std::string path, std::string& target, std::string& reason) {
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      target = path;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) {
      reason = ReasonOf(errno);
      return false;
    }
    const std::string to(link, static_cast<size_t>(n));
    path = to.starts_with('/') ? to : FolderOf(path) + "/" + to;
  }
  reason = ReasonOf(ELOOP);
  return false;
}

// Why an existing file at target may not be replaced; empty when it may.
std::string RefusalOf(const std::string& target, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "это папка, а не файл";
  if (!S_ISREG(info.st_mode)) return "это не обычный файл (устройство, канал или сокет)";
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return errno == EROFS ? "диск только для чтения" : "нет прав на запись в файл";
  return "";
}

std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string suffix;
  for (int i = 0; i < 6; ++i)
    suffix += kLetters[pick(device)];
  return suffix;
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HexFileOutput::~HexFileOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (open_) ::unlink(partPath_.c_str());
}

bool HexFileOutput::Open(const std::string& path, std::string& reason) {
  if (!FollowLinks(path, target_, reason)) return false;
  struct stat info {};
  const bool exists = ::stat(target_.c_str(), &info) == 0;
  if (exists) {
    reason = RefusalOf(target_, info);
    if (!reason.empty()) return false;
  }
  const std::string stem = FolderOf(target_) + "/." + NameOf(target_).substr(0, kNameKept) + ".";
  for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
    partPath_ = stem + RandomSuffix();
    // 0666 before the umask: a new file gets the mode any new file of the user gets.
    fd_ = ::open(partPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    reason = ReasonOf(errno);
    return false;
  }
  open_ = true;
  if (exists) {
    // The file that is replaced keeps its owner where we may give it, and its
    // permissions (set after the owner, which clears the set-ID bits).
    (void)!::fchown(fd_, info.st_uid, info.st_gid);
    (void)!::fchmod(fd_, info.st_mode & 07777);
  }
  return true;
}

bool HexFileOutput::Commit(const std::string& text, std::string& reason) {
  if (!open_) {
    reason = ReasonOf(EBADF);
    return false;
  }
  if (!WriteAll(fd_, text) || ::fsync(fd_) != 0) {
    reason = ReasonOf(errno);
    return false;
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    reason = ReasonOf(errno);
    return false;
  }
  // Whatever took the name meanwhile is looked at again: only a regular file
  // is replaced.
  struct stat info {};
  if (::lstat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    reason = RefusalOf(target_, info);
    if (S_ISLNK(info.st_mode)) reason = "вместо файла появилась символическая ссылка";
    return false;
  }
  if (::rename(partPath_.c_str(), target_.c_str()) != 0) {
    reason = ReasonOf(errno);
    return false;
  }
  open_ = false;
  return true;
}

}  // namespace corvane
