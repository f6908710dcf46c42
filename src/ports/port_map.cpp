#include "ports/port_map.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

fs::path LinkPath(int portNumber) {
  return PortMapDir() / ("COM" + std::to_string(portNumber));
}

int SetErrno(const std::error_code& ec) {
  errno = ec ? ec.value() : EIO;
  return 0;
}

// Creates the folder when missing; a folder we create is the user's alone.
bool EnsurePortMapDir() {
  const fs::path dir = PortMapDir();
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
  return fs::equivalent(link, device, ec) && !ec;
}

bool IsDanglingLink(const fs::path& link) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(link, ec)) && !fs::exists(link, ec);
}

// Swaps a dangling link for a new one in one rename, so that no reader ever
// finds the number unlinked.
bool ReplaceLink(const fs::path& link, const fs::path& device) {
  static std::atomic<int> counter{0};
  const fs::path temporary =
      link.parent_path() / ("." + link.filename().string() + "." + std::to_string(getpid()) + "." +
                            std::to_string(++counter));
  std::error_code ec;
  fs::create_symlink(device, temporary, ec);
  if (!ec) fs::rename(temporary, link, ec);
  if (!ec) return true;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  SetErrno(ec);
  return false;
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
    std::string home = EnvValue("HOME");
    if (home.empty()) home = EnvValue("USERPROFILE");
    config = fs::path(home) / ".config";
  }
  return config / "corvane-programmer" / "ports";
}

std::optional<fs::path> ResolvePortName(const std::string& name) {
  const int number = ComPortNumber(name);
  if (number == 0) return std::nullopt;
  const fs::path link = LinkPath(number);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(link, ec))) return std::nullopt;
  return link;
}

int RegisterPortDevice(const fs::path& device) {
  if (!EnsurePortMapDir()) return 0;
  const fs::path wanted = AbsoluteDevice(device);
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(PortMapDir(), ec)) {
    const int number = ComPortNumber(entry.path().filename().string());
    if (number != 0 && PointsAt(entry.path(), wanted)) return number;
  }
  // symlink() fails on a taken name, so two processes never share a number.
  for (int number = 1; number <= kMaxPortNumber; ++number) {
    fs::create_symlink(wanted, LinkPath(number), ec);
    if (!ec) return number;
    if (ec != std::errc::file_exists) return SetErrno(ec);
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
  if (IsDanglingLink(link)) return ReplaceLink(link, wanted);
  errno = EBUSY;
  return false;
}

bool UnregisterPortDevice(int portNumber, const fs::path& device) {
  if (portNumber < 1 || portNumber > kMaxPortNumber) return false;
  const fs::path link = LinkPath(portNumber);
  if (!PointsAt(link, AbsoluteDevice(device))) return false;
  std::error_code ec;
  return fs::remove(link, ec);
}

}  // namespace corvane
