// A serial device the user names by its path, given a number in the port map.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "ports/port_map.h"
#include "serial/serial_port.h"
#include "serial/tty_device_posix.h"

namespace corvane {
namespace {

// A serial line by its device numbers, found without opening it: opening some
// character devices does something by itself (a watchdog starts counting).
bool IsSerialLine(const struct stat& st) {
  return S_ISCHR(st.st_mode) && IsSerialLineDevice(st.st_rdev);
}

}  // namespace

int PortNumberOfDevice(const std::string& path, std::string& message) {
  message.clear();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    message = "Нет такого порта: " + path + " (" + PortErrorText(errno) + ")";
    return 0;
  }
  if (!IsSerialLine(st)) {
    message = "Это не последовательный порт: " + path;
    return 0;
  }
  if (const int number = LinkedPortNumber(path); number != 0) return number;
  // Only a device that opens as a serial port gets a number; a failed try
  // leaves nothing behind in the map. The port is given back as it was found.
  {
    SerialPort probe;
    if (!probe.Open(path)) {
      message = PortOpenFailureReason(path, LastPortError());
      return 0;
    }
  }
  const int number = RegisterPortDevice(path);
  if (number == 0) {
    message = "Не могу внести порт " + path + " в список портов " + PortMapDir().string() + " (" +
              PortErrorText(errno) + ")";
  }
  return number;
}

}  // namespace corvane
