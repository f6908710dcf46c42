// The platform layer on POSIX terminals. It opens the device path it is given
// (the front end resolved the user's COM number through the port map); everything
// else follows the Win32 model the protocols were written for (see serial_port.h).
// Why an open failed, in words, is port_failure_posix.cpp.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "serial/line_restore_posix.h"
#include "serial/serial_port.h"
#include "serial/tty_device_posix.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

thread_local int lastError = 0;

// A write without a time-out still wakes now and then to notice a hangup.
constexpr int kWritePollSliceMs = 1000;

bool Fail(int error) {
  lastError = error;
  errno = error;
  return false;
}

long FailCount(int error) {
  Fail(error);
  return -1;
}

struct BaudEntry {
  uint32_t rate;
  speed_t code;
};

constexpr BaudEntry kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> BaudCode(uint32_t rate) {
  for (const BaudEntry& entry : kBaudRates) {
    if (entry.rate == rate) return entry.code;
  }
  return std::nullopt;
}

uint32_t BaudRate(speed_t code) {
  for (const BaudEntry& entry : kBaudRates) {
    if (entry.code == code) return entry.rate;
  }
  return 0;
}

std::optional<tcflag_t> DataBitsFlag(uint8_t bits) {
  switch (bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    case 8:
      return CS8;
    default:
      return std::nullopt;
  }
}

uint8_t DataBits(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

// Consoles, /dev/tty and /dev/ptmx lead to another terminal than they name, and
// the controlling terminal is the user's own session: none of them is a board's
// line. The user's terminal counts as busy, the others as no serial port.
int RefusedTerminal(int fd, const struct stat& st) {
  if (!IsSerialLineDevice(st.st_rdev)) return ENOTTY;
  if (tcgetsid(fd) >= 0) return EBUSY;
  return 0;
}

// Raw bytes both ways; the line is ours, not a modem's.
void MakeRaw(termios& tio) {
  tio.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~HUPCL;  // closing must not drop DTR: many boards reset on it
  tio.c_cflag |= CREAD | CLOCAL;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

// The line bits SetSettings chooses; a driver that cannot do one of them may
// leave it out without saying so, so they are read back.
constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
// A pseudo-terminal has no parity and always carries 8 data bits.
constexpr tcflag_t kPtyForcedBits = CSIZE | PARENB | PARODD | CMSPAR;

bool LineApplied(const termios& wanted, const termios& got, tcflag_t ignored) {
  const tcflag_t mask = kLineBits & ~ignored;
  return (wanted.c_cflag & mask) == (got.c_cflag & mask) &&
         cfgetospeed(&wanted) == cfgetospeed(&got) && cfgetispeed(&wanted) == cfgetispeed(&got);
}

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Polls one event with EINTR retried against the whole time-out; the revents,
// 0 on time-out, -1 on failure.
int PollFor(int fd, short events, int timeoutMs) {
  const auto start = Clock::now();
  for (;;) {
    pollfd pfd{fd, events, 0};
    const int left = timeoutMs < 0 ? -1 : std::max(0L, timeoutMs - ElapsedMs(start));
    const int ready = ::poll(&pfd, 1, left);
    if (ready > 0) return pfd.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

bool HungUp(int revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

struct SerialPort::Impl {
  int fd = -1;
  bool pty = false;
  // The line as it was found, put back on Close: the next program (or the
  // user's terminal) gets the port as it was before we took it.
  termios found{};
  bool restoreFound = false;
  int restoreSlot = -1;  // where a handler that ends the program finds `found`
  PortTimeouts timeouts;
  bool countersSupported = true;
  serial_icounter_struct counters{};

  ~Impl() { Close(); }
  bool Open(const std::string& device);
  bool LockExclusively();
  bool PrepareLine();
  bool ApplyTermios(const termios& wanted);
  bool DropModemLines();
  void TakeLineErrors(uint32_t& errors);
  void Close();
};

bool SerialPort::Impl::Open(const std::string& device) {
  if (device.empty()) return Fail(ENOENT);
  // Refused before it is opened: opening some devices does something by itself,
  // and a console or a file must never be sent a board's bytes.
  struct stat named {};
  if (stat(device.c_str(), &named) == 0 &&
      (!S_ISCHR(named.st_mode) || !IsSerialLineDevice(named.st_rdev)))
    return Fail(ENOTTY);
  fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  if (!isatty(fd)) return Fail(ENOTTY);
  struct stat st {};
  if (fstat(fd, &st) != 0) return Fail(errno);
  if (const int refused = RefusedTerminal(fd, st); refused != 0) return Fail(refused);
  pty = IsPtySlaveDevice(st.st_rdev);
  return LockExclusively() && PrepareLine() && DropModemLines();
}

// flock keeps out every other program that asks, root included, and ends with
// the process however it ends. TIOCEXCL is not used: the kernel keeps it while
// any descriptor stays open (a pty bridge, a simulated board), so a killed
// client would lock every later non-root program out of the port.
bool SerialPort::Impl::LockExclusively() {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(errno == EWOULDBLOCK ? EBUSY : errno);
  return true;
}

bool SerialPort::Impl::PrepareLine() {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return Fail(errno);
  found = tio;
  restoreFound = true;
  restoreSlot = KeepLineToRestore(fd, found);
  MakeRaw(tio);
  if (!ApplyTermios(tio)) return false;
  if (ioctl(fd, TIOCGICOUNT, &counters) != 0) countersSupported = false;
  return true;
}

// A pseudo-terminal drops PARENB (and glibc may then report EINVAL although
// the rest was applied); that case is accepted there and nowhere else. A real
// adapter that leaves out a setting fails.
bool SerialPort::Impl::ApplyTermios(const termios& wanted) {
  const int result = tcsetattr(fd, TCSANOW, &wanted);
  const int error = result == 0 ? EINVAL : errno;
  if (result != 0 && error != EINVAL) return Fail(error);
  termios got{};
  if (tcgetattr(fd, &got) != 0) return Fail(errno);
  if (LineApplied(wanted, got, 0)) return true;
  if (pty && LineApplied(wanted, got, kPtyForcedBits)) return true;
  return Fail(error);
}

// Linux raises DTR and RTS on open, which resets many boards; hold them low.
// A pseudo-terminal has no modem lines and answers ENOTTY.
bool SerialPort::Impl::DropModemLines() {
  const int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) == 0) return true;
  if (pty && errno == ENOTTY) return true;
  return Fail(errno);
}

void SerialPort::Impl::TakeLineErrors(uint32_t& errors) {
  errors = 0;
  serial_icounter_struct now{};
  if (!countersSupported || ioctl(fd, TIOCGICOUNT, &now) != 0) return;
  if (now.buf_overrun != counters.buf_overrun) errors |= kLineErrorRxOver;
  if (now.overrun != counters.overrun) errors |= kLineErrorOverrun;
  if (now.parity != counters.parity) errors |= kLineErrorParity;
  if (now.frame != counters.frame) errors |= kLineErrorFrame;
  if (now.brk != counters.brk) errors |= kLineErrorBreak;
  counters = now;
}

void SerialPort::Impl::Close() {
  if (fd < 0) return;
  // Only once the lock was ours: before that the settings belong to whoever
  // holds the port. A port whose device is gone just fails here.
  if (restoreFound) tcsetattr(fd, TCSANOW, &found);
  restoreFound = false;
  ForgetLineToRestore(restoreSlot);
  restoreSlot = -1;
  flock(fd, LOCK_UN);
  ::close(fd);
  fd = -1;
}

void SerialPort::ImplDeleter::operator()(Impl* impl) const {
  delete impl;
}

SerialPort::ImplPointer SerialPort::OpenImpl(const std::string& device) {
  ImplPointer impl(new Impl);
  if (impl->Open(device)) return impl;
  const int error = lastError;
  impl.reset();  // closes what the failed open had opened
  Fail(error);
  return nullptr;
}

bool SerialPort::GetSettings(LineSettings& settings) {
  if (!IsOpen()) return Fail(EBADF);
  termios tio{};
  if (tcgetattr(impl_->fd, &tio) != 0) return Fail(errno);
  settings.baudRate = BaudRate(cfgetospeed(&tio));
  settings.dataBits = DataBits(tio.c_cflag);
  settings.parity = (tio.c_cflag & PARENB) == 0   ? Parity::None
                    : (tio.c_cflag & PARODD) != 0 ? Parity::Odd
                                                  : Parity::Even;
  settings.stopBits = (tio.c_cflag & CSTOPB) != 0 ? StopBits::Two : StopBits::One;
  return true;
}

bool SerialPort::SetSettings(const LineSettings& settings) {
  if (!IsOpen()) return Fail(EBADF);
  const std::optional<speed_t> speed = BaudCode(settings.baudRate);
  const std::optional<tcflag_t> size = DataBitsFlag(settings.dataBits);
  if (!speed || !size) return Fail(EINVAL);
  termios tio{};
  if (tcgetattr(impl_->fd, &tio) != 0) return Fail(errno);
  cfsetispeed(&tio, *speed);
  cfsetospeed(&tio, *speed);
  tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | *size;
  tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  if (settings.parity != Parity::None) tio.c_cflag |= PARENB;
  if (settings.parity == Parity::Odd) tio.c_cflag |= PARODD;
  if (settings.stopBits == StopBits::Two) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  return impl_->ApplyTermios(tio) && impl_->DropModemLines();
}

// One ioctl: TIOCMBIS raises the line, TIOCMBIC drops it, the other left alone.
bool SerialPort::SetModemLine(ModemLine line, bool on) {
  if (!IsOpen()) return Fail(EBADF);
  const int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
  if (ioctl(impl_->fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 &&
      !(impl_->pty && errno == ENOTTY))
    return Fail(errno);
  return TracedLine(line, on);
}

bool SerialPort::SetTimeouts(const PortTimeouts& timeouts) {
  if (!IsOpen()) return Fail(EBADF);
  impl_->timeouts = timeouts;
  return true;
}

long SerialPort::Read(void* buffer, size_t count) {
  if (!IsOpen()) return FailCount(EBADF);
  if (count == 0) return 0;
  const int events =
      PollFor(impl_->fd, POLLIN,
              static_cast<int>(std::min<uint32_t>(impl_->timeouts.readTimeoutMs, INT32_MAX)));
  if (events < 0) return FailCount(errno);
  if (events == 0) return 0;
  if ((events & POLLIN) == 0) return FailCount(EIO);  // hung up: the adapter is gone
  const ssize_t got = ::read(impl_->fd, buffer, count);
  if (got > 0) return Traced(false, buffer, got);
  if (got == 0) return FailCount(EIO);  // end of file on a terminal is a hangup
  return (errno == EAGAIN || errno == EINTR) ? 0 : FailCount(errno);
}

long SerialPort::Write(const void* data, size_t count) {
  if (!IsOpen()) return FailCount(EBADF);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t limitMs = impl_->timeouts.writeTimeoutMs;
  const auto start = Clock::now();
  size_t written = 0;
  while (written < count) {
    const ssize_t put = ::write(impl_->fd, bytes + written, count - written);
    if (put > 0) {
      written += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) return FailCount(errno);
    const long left =
        limitMs == 0 ? kWritePollSliceMs : static_cast<long>(limitMs) - ElapsedMs(start);
    if (left <= 0) break;  // time-out: the count tells how far it got
    const int events =
        PollFor(impl_->fd, POLLOUT, static_cast<int>(std::min<long>(left, kWritePollSliceMs)));
    if (events < 0) return FailCount(errno);
    if (HungUp(events)) return FailCount(EIO);
  }
  return Traced(true, data, static_cast<long>(written));
}

bool SerialPort::GetStatus(PortStatus& status) {
  if (!IsOpen()) return Fail(EBADF);
  // A port whose adapter was pulled fails here as on Windows, so that pollers
  // of the input queue never mistake it for a quiet line.
  const int events = PollFor(impl_->fd, POLLIN, 0);
  if (events < 0) return Fail(errno);
  if (HungUp(events) && (events & POLLIN) == 0) return Fail(EIO);
  int waiting = 0;
  if (ioctl(impl_->fd, FIONREAD, &waiting) != 0) return Fail(errno);
  status.bytesWaiting = static_cast<uint32_t>(std::max(waiting, 0));
  impl_->TakeLineErrors(status.errors);
  return true;
}

int LastPortError() {
  return lastError;
}

}  // namespace corvane
