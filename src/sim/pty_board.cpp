#include "sim/pty_board.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "ports/port_map.h"

namespace corvane::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Paced bytes are written in slots of this length: short enough to look like a
// steady stream, long enough not to sleep per byte.
constexpr std::chrono::microseconds kPacingSlot{2000};
// Calls closer than this to the end of the previous transfer continue the same
// stream, so that sleep overshoot does not add up over byte-by-byte transfers.
constexpr std::chrono::milliseconds kStreamGap{5};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Clock::duration WireTime(size_t bytes, uint32_t baud) {
  // 10 bits a byte: start, 8 data, stop.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
      static_cast<int64_t>(bytes) * 10 * 1'000'000'000LL / static_cast<int64_t>(baud)));
}

Clock::time_point StreamStart(Clock::time_point wireFree, Clock::time_point now) {
  return now - wireFree < kStreamGap ? wireFree : now;
}

bool MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Waits for an event on fd until the deadline; the poll revents, 0 on time-out,
// -1 on failure.
int PollUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd pfd{fd, events, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready > 0) return pfd.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

PtyBoard::~PtyBoard() {
  Unregister();
  CloseFd(masterFd_);
  CloseFd(slaveFd_);
}

bool PtyBoard::Create() {
  pulled_.store(false);
  masterFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (masterFd_ < 0) return false;
  char name[128] = {};
  if (grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0 ||
      ptsname_r(masterFd_, name, sizeof name) != 0) {
    const int error = errno;
    CloseFd(masterFd_);
    errno = error;
    return false;
  }
  fcntl(masterFd_, F_SETFD, FD_CLOEXEC);
  slavePath_ = name;
  // Our own slave descriptor keeps the pty alive between client sessions, so
  // the master never reads EIO while no client is connected.
  slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slaveFd_ < 0 || !MakeRaw(slaveFd_)) {
    const int error = errno;
    CloseFd(slaveFd_);
    CloseFd(masterFd_);
    errno = error;
    return false;
  }
  return true;
}

int PtyBoard::Register(int portNumber, const std::string& description) {
  if (unplugged() || portNumber_ != 0) return portNumber_;
  linkTarget_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(slaveFd_);
  if (portNumber == 0) {
    portNumber_ = RegisterPortDevice(linkTarget_);
  } else if (RegisterPortDeviceAs(portNumber, linkTarget_)) {
    portNumber_ = portNumber;
  }
  if (portNumber_ != 0 && !description.empty()) DescribePortLink(portNumber_, description);
  return portNumber_;
}

void PtyBoard::Unregister() {
  if (portNumber_ != 0) UnregisterPortDevice(portNumber_, linkTarget_);
  portNumber_ = 0;
}

long PtyBoard::Receive(uint8_t* buffer, size_t count, std::chrono::milliseconds timeout) {
  if (unplugged()) return -1;
  if (count == 0) return 0;
  const bool waiting = PollUntil(masterFd_, POLLIN, Clock::now()) > 0;
  const int events = waiting ? POLLIN : PollUntil(masterFd_, POLLIN, Clock::now() + timeout);
  if (events < 0) return -1;
  if ((events & POLLIN) == 0) return events == 0 ? 0 : -1;
  const auto arrived = Clock::now();
  const ssize_t got = ::read(masterFd_, buffer, count);
  if (got < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
  if (pacingBaud_ != 0) {
    receiveWireFree_ = ReceiveStart(waiting, arrived) + WireTime(got, pacingBaud_);
    std::this_thread::sleep_until(receiveWireFree_);
  }
  lastRead_ = arrived;
  readAll_ = static_cast<size_t>(got) < count;
  sentSinceRead_ = false;
  return got;
}

bool PtyBoard::Send(const uint8_t* data, size_t count) {
  if (unplugged()) return false;
  const size_t slot = pacingBaud_ == 0
                          ? count
                          : std::max<size_t>(1, pacingBaud_ / 10 * kPacingSlot.count() / 1'000'000);
  // A reply starts once the request before it has crossed; the board's own
  // delay in answering (its sleep overshoot) is not the wire's.
  const Clock::time_point lastEnd = std::max(sendWireFree_, receiveWireFree_);
  sendWireFree_ = std::max(sendWireFree_, StreamStart(lastEnd, Clock::now()));
  sentSinceRead_ = true;
  size_t sent = 0;
  while (sent < count) {
    const size_t chunk = std::min(slot, count - sent);
    if (pacingBaud_ != 0) {
      sendWireFree_ += WireTime(chunk, pacingBaud_);
      std::this_thread::sleep_until(sendWireFree_);
    }
    for (size_t done = 0; done < chunk;) {
      const ssize_t put = ::write(masterFd_, data + sent + done, chunk - done);
      if (put > 0) {
        done += static_cast<size_t>(put);
        continue;
      }
      if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
      // The pty is full: wait for the client to read, but not forever.
      const int events = PollUntil(masterFd_, POLLOUT, Clock::now() + kSendStallLimit);
      if (events <= 0 || (events & POLLOUT) == 0) return false;
    }
    sent += chunk;
  }
  return true;
}

// Where the wire time of bytes just read begins. Bytes the board had to wait
// for began to cross when they came, once the wire was free. Bytes that were
// waiting already came while the board was busy: they continue the stream
// before them, but came no earlier than what the last read left behind, and,
// after a reply, no earlier than its end, as every protocol here waits for the
// board's answer before it says more.
Clock::time_point PtyBoard::ReceiveStart(bool waiting, Clock::time_point arrived) const {
  if (!waiting) return std::max(arrived, receiveWireFree_);
  Clock::time_point start = StreamStart(receiveWireFree_, arrived);
  if (readAll_) start = std::max(start, lastRead_);
  if (sentSinceRead_) start = std::max(start, sendWireFree_);
  return start;
}

void PtyBoard::Unplug() {
  // The link goes first: it leads through our slave descriptor, whose number
  // the process may hand out again once it is closed. Then the board lets go of
  // its own end and marks itself pulled before the master closes, so whoever
  // sees the hangup on the client's side sees the board gone.
  Unregister();
  CloseFd(slaveFd_);
  pulled_.store(true);
  CloseFd(masterFd_);
}

}  // namespace corvane::sim
