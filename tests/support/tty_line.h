// A terminal line's settings as another program finds them: a port that a run
// closed properly has them back as they were before it opened the port.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace corvane::testing {

// The settings of a terminal line, read on a descriptor of its own.
inline std::optional<termios> LineOf(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios line{};
  const bool read = fd >= 0 && tcgetattr(fd, &line) == 0;
  if (fd >= 0) close(fd);
  if (!read) return std::nullopt;
  return line;
}

inline bool SameLine(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// Sets a line as a terminal session leaves it (canonical, echo, 9600 baud),
// far from the raw line a run sets: a run that does not put the line back shows.
inline bool MakeCooked(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios cooked{};
  bool set = tcgetattr(fd, &cooked) == 0;
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST;
  cfsetspeed(&cooked, B9600);
  set = set && tcsetattr(fd, TCSANOW, &cooked) == 0;
  close(fd);
  return set;
}

}  // namespace corvane::testing
