#include "ports/port_map.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The home folder from the password database, for a program started without
// HOME (a service, cron, env -i): never the current folder.
std::string HomeFromPasswordDatabase() {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* user = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr ||
      user->pw_dir == nullptr)
    return {};
  return user->pw_dir;
}

// Empty when there is no port map folder at all.
fs::path LinkPath(int portNumber) {
  const fs::path dir = PortMapDir();
  if (dir.empty()) return {};
  return dir / ("COM" + std::to_string(portNumber));
}

// A description lives beside its link, hidden, with the link's target on its
// first line: it describes that link and no later one of the same number.
fs::path DescriptionPath(const fs::path& link) {
  std::string name = ".";  // piece by piece: see ReplaceLink
  name += link.filename().string();
  name += ".name";
  return link.parent_path() / name;
}

int SetErrno(const std::error_code& ec) {
  errno = ec ? ec.value() : EIO;
  return 0;
}

// Creates the folder when missing; a folder we create is the user's alone.
bool EnsurePortMapDir() {
  const fs::path dir = PortMapDir();
  if (dir.empty()) {
    errno = ENOENT;
    return false;
  }
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::create_directories(dir.parent_path(), ec);
  if (fs::create_directory(dir, ec)) {
    fs::permissions(dir, fs::perms::owner_all, ec);
    return true;
  }
  if (fs::is_directory(dir)) return true;  // made meanwhile by another process
  SetErrno(ec);
  return false;
}

// A link points at a device when it names it, or reaches the same file (a
// /dev/serial/by-id link and its /dev/ttyUSB0).
bool PointsAt(const fs::path& link, const fs::path& device) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return false;
  if (target.lexically_normal() == device.lexically_normal()) return true;
  // The same file by another way (equivalent() refuses device nodes).
  struct stat a {
  }, b{};
  return stat(link.c_str(), &a) == 0 && stat(device.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool IsDanglingLink(const fs::path& link) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(link, ec)) && !fs::exists(link, ec);
}

// Swaps a dangling link for a new one in one rename, so that no reader ever
// finds the number unlinked.
bool ReplaceLink(const fs::path& link, const fs::path& device) {
  // symlink() refuses a taken name, so a temporary name taken by another
  // thread or program only moves us on to the next one. Appended piece by
  // piece: gcc 12 at -O3 misreads `"." + std::string&&` as an overlapping copy
  // (-Werror=restrict).
  std::string stem = ".";
  stem += link.filename().string();
  stem += '.';
  stem += std::to_string(getpid());
  stem += '.';
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem;
    name += std::to_string(attempt);
    const fs::path temporary = link.parent_path() / name;
    fs::create_symlink(device, temporary, ec);
    if (ec == std::errc::file_exists) continue;
    if (!ec) fs::rename(temporary, link, ec);
    if (!ec) return true;
    std::error_code ignored;
    fs::remove(temporary, ignored);
    break;
  }
  SetErrno(ec);
  return false;
}

// A link through /proc/<pid>/fd/<n> dies with the process that made it, and no
// later device comes back behind it: its number is free again.
bool IsDeadProcessLink(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec || !IsDanglingLink(link)) return false;
  const auto first = target.begin();
  return target.is_absolute() && first != target.end() && std::next(first) != target.end() &&
         *std::next(first) == "proc";
}

// Serialises taking over dead links between programs; a lock file of its own,
// since discovery may hold a lock on the folder while it links.
class ReclaimLock {
 public:
  explicit ReclaimLock(const fs::path& dir)
      : fd_(open((dir / ".reclaim.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~ReclaimLock() {
    if (fd_ >= 0) close(fd_);
  }
  ReclaimLock(const ReclaimLock&) = delete;
  ReclaimLock& operator=(const ReclaimLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool ReclaimDeadLink(const fs::path& link, const fs::path& device) {
  if (!IsDeadProcessLink(link)) return false;
  const ReclaimLock lock(link.parent_path());
  if (!lock.held() || !IsDeadProcessLink(link)) return false;
  std::error_code ec;
  fs::remove(DescriptionPath(link), ec);
  return ReplaceLink(link, device);
}

fs::path AbsoluteDevice(const fs::path& device) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(device, ec);
  return ec ? device : absolute;
}

}  // namespace

fs::path PortMapDir() {
  if (const std::string dir = EnvValue("CORVANE_PORTS_DIR"); !dir.empty()) return dir;
  fs::path config = EnvValue("XDG_CONFIG_HOME");
  if (config.empty() || !config.is_absolute()) {
    fs::path home = EnvValue("HOME");
    if (home.empty() || !home.is_absolute()) home = HomeFromPasswordDatabase();
    if (home.empty() || !home.is_absolute()) return {};
    config = home / ".config";
  }
  return config / "corvane-programmer" / "ports";
}

std::optional<fs::path> ResolvePortName(const std::string& name) {
  const int number = ComPortNumber(name);
  if (number == 0) return std::nullopt;
  const fs::path link = LinkPath(number);
  std::error_code ec;
  if (link.empty() || !fs::exists(fs::symlink_status(link, ec))) return std::nullopt;
  return link;
}

int LinkedPortNumber(const fs::path& device) {
  const fs::path dir = PortMapDir();
  if (dir.empty()) return 0;
  const fs::path wanted = AbsoluteDevice(device);
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const int number = ComPortNumber(entry.path().filename().string());
    if (number != 0 && PointsAt(entry.path(), wanted)) return number;
  }
  return 0;
}

int RegisterPortDevice(const fs::path& device) {
  if (!EnsurePortMapDir()) return 0;
  if (const int number = LinkedPortNumber(device); number != 0) return number;
  const fs::path wanted = AbsoluteDevice(device);
  std::error_code ec;
  // symlink() fails on a taken name, so two processes never share a number.
  for (int number = 1; number <= kMaxPortNumber; ++number) {
    const fs::path link = LinkPath(number);
    fs::create_symlink(wanted, link, ec);
    if (!ec) return number;
    if (ec != std::errc::file_exists) return SetErrno(ec);
    if (ReclaimDeadLink(link, wanted)) return number;
  }
  errno = ENOSPC;
  return 0;
}

bool RegisterPortDeviceAs(int portNumber, const fs::path& device) {
  if (portNumber < 1 || portNumber > kMaxPortNumber) {
    errno = EINVAL;
    return false;
  }
  if (!EnsurePortMapDir()) return false;
  const fs::path wanted = AbsoluteDevice(device);
  const fs::path link = LinkPath(portNumber);
  std::error_code ec;
  fs::create_symlink(wanted, link, ec);
  if (!ec) return true;
  if (ec != std::errc::file_exists) return SetErrno(ec) != 0;
  if (PointsAt(link, wanted)) return true;
  if (IsDeadProcessLink(link)) return ReclaimDeadLink(link, wanted);
  if (IsDanglingLink(link)) return ReplaceLink(link, wanted);
  errno = EBUSY;
  return false;
}

bool UnregisterPortDevice(int portNumber, const fs::path& device) {
  if (portNumber < 1 || portNumber > kMaxPortNumber) return false;
  const fs::path link = LinkPath(portNumber);
  if (link.empty() || !PointsAt(link, AbsoluteDevice(device))) return false;
  std::error_code ec;
  if (!fs::remove(link, ec)) return false;
  fs::remove(DescriptionPath(link), ec);
  return true;
}

bool DescribePortLink(int portNumber, const std::string& description) {
  const fs::path link = LinkPath(portNumber);
  std::error_code ec;
  const fs::path target = link.empty() ? fs::path{} : fs::read_symlink(link, ec);
  if (link.empty() || ec) return false;
  const fs::path file = DescriptionPath(link);
  const fs::path temporary = file.string() + "." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << target.string() << "\n" << description << "\n";
    if (!out.flush()) return false;
  }
  fs::rename(temporary, file, ec);
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

std::optional<std::string> PortLinkDescription(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return std::nullopt;
  std::ifstream in(DescriptionPath(link));
  std::string describedTarget, description;
  if (!std::getline(in, describedTarget) || !std::getline(in, description)) return std::nullopt;
  if (describedTarget != target.string() || description.empty()) return std::nullopt;
  return description;
}

bool IsDeadPortLink(const fs::path& link) {
  return IsDeadProcessLink(link);
}

}  // namespace corvane
