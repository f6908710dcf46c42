// Why a port would not open, in words a user can act on (POSIX): the system's
// text, the device behind a link, and the remedy where there is one (the
// permission group to join, the program holding the port). Nothing here changes
// a thing; the serial layer's own calls are in serial_posix.cpp.
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/system_error_text.h"
#include "serial/serial_port.h"
#include "serial/tty_device_posix.h"

namespace corvane {

std::string PortErrorText(int code) {
  if (code == 0) return {};
  return ErrnoText(code);
}

namespace {

std::optional<struct stat> StatOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The device itself where the name is a link (a port map link, a by-id name).
std::string Shown(const std::string& device) {
  char real[PATH_MAX];
  if (realpath(device.c_str(), real) == nullptr || device == real) return device;
  return device + " → " + real;
}

std::string WithSystemText(const std::string& device, int code) {
  const std::string text = PortErrorText(code);
  return Shown(device) + " (" + (text.empty() ? "ошибка " + std::to_string(code) : text) + ")";
}

// The controlling terminal of this process, from /proc/self/stat (tty_nr).
std::optional<dev_t> ControllingTerminal() {
  std::ifstream in("/proc/self/stat");
  std::string line;
  std::getline(in, line);
  const size_t afterName = line.rfind(')');
  if (afterName == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(afterName + 1));
  std::string state;
  long parent = 0, group = 0, session = 0;
  unsigned long tty = 0;
  if (!(fields >> state >> parent >> group >> session >> tty) || tty == 0) return std::nullopt;
  return makedev((tty >> 8) & 0xfff, (tty & 0xff) | ((tty >> 12) & 0xfff00));
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::to_string(gid);
  return found->gr_name;
}

// The user's name and whether the group database lists the user in gid: then
// only a new login is missing.
bool UserListedInGroup(gid_t gid, std::string& userName) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* user = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr)
    return false;
  userName = user->pw_name;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<size_t>(count));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

std::string PermissionRemedy(const std::string& device) {
  const std::optional<struct stat> st = StatOf(device);
  if (!st) return "проверьте права на устройство";
  if (st->st_gid == 0)
    return "устройство открыто только для root: дайте доступ к нему правилом udev "
           "(GROUP=\"dialout\") или запустите программу от имени root";
  const std::string groupName = GroupName(st->st_gid);
  std::string userName;
  if (UserListedInGroup(st->st_gid, userName)) {
    return "пользователь " + userName + " уже в группе «" + groupName +
           "», но этот сеанс начат до того: выйдите из системы и войдите снова";
  }
  if (userName.empty()) userName = "$USER";
  return "добавьте пользователя в группу «" + groupName + "», которой принадлежит устройство (" +
         "sudo usermod -aG " + groupName + " " + userName + "), и войдите в систему заново";
}

std::string ProcessName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "?" : name;
}

// The process holding the flock of the device, as /proc/locks lists it.
std::optional<pid_t> LockHolder(const struct stat& st) {
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("->") != std::string::npos || line.find("FLOCK") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> where)) continue;
    unsigned deviceMajor = 0, deviceMinor = 0;
    unsigned long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &deviceMajor, &deviceMinor, &inode) != 3) continue;
    if (makedev(deviceMajor, deviceMinor) == st.st_dev && inode == st.st_ino && pid > 0)
      return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

// Another process with the device open, for a port some other program marked
// exclusive (TIOCEXCL) without taking the lock.
std::optional<pid_t> OtherOpener(const struct stat& st) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid()) continue;
    std::error_code fdEc;
    for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", fdEc)) {
      struct stat other {};
      if (stat(fd.path().c_str(), &other) == 0 && S_ISCHR(other.st_mode) &&
          other.st_rdev == st.st_rdev)
        return pid;
    }
  }
  return std::nullopt;
}

std::string BusyReason(const std::string& device, int code) {
  const std::optional<struct stat> st = StatOf(device);
  const std::string what = WithSystemText(device, code);
  if (st && S_ISCHR(st->st_mode) &&
      (IsTerminalAlias(st->st_rdev) || st->st_rdev == ControllingTerminal())) {
    return "Это терминал, в котором запущена программа, а не порт платы: " + what +
           "; укажите порт, к которому подключена плата";
  }
  std::optional<pid_t> holder = st ? LockHolder(*st) : std::nullopt;
  if (holder == getpid()) return "Порт уже открыт этой программой: " + what;
  if (!holder && st) holder = OtherOpener(*st);
  if (!holder) return "Порт занят другой программой: " + what + "; закройте её и повторите";
  return "Порт занят другой программой: " + what + ", его держит " + ProcessName(*holder) +
         " (PID " + std::to_string(*holder) + "); закройте её и повторите";
}

}  // namespace

std::string PortOpenFailureReason(const std::string& device, int code) {
  if (device.empty()) return "Порт не найден: его нет в списке портов";
  switch (code) {
    case EACCES:
    case EPERM:
      return "Нет прав на порт " + WithSystemText(device, code) + ": " + PermissionRemedy(device);
    case EBUSY:
      return BusyReason(device, code);
    case ENOENT:
      return "Порт не найден: " + WithSystemText(device, code) +
             "; устройство отключено или его нет, проверьте кабель и номер порта";
    case ENOTTY:
      return "Это не последовательный порт: " + WithSystemText(device, code) +
             "; укажите порт, к которому подключена плата";
    case EIO:
    case ENXIO:
    case ENODEV:
      return "Устройство не отвечает: " + WithSystemText(device, code) +
             "; отключите адаптер и подключите снова";
    default:
      return "Не удалось открыть " + WithSystemText(device, code);
  }
}

}  // namespace corvane
