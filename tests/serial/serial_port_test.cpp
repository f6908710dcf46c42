// SerialPort against simulated boards over real pseudo-terminals.
#include "serial/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ports/port_map.h"
#include "ports/port_names.h"
#include "report/system_error_text.h"
#include "serial/tty_device_posix.h"
#include "sim/pty_board.h"
#include "support/forked.h"
#include "support/temp_dir.h"
#include "support/temp_port_map.h"
#include "support/wait_for.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board_.Create());
    ASSERT_EQ(board_.Register(5), 5);
  }

  void OpenPort(const std::string& name = ResolvePort(5).device) {
    ASSERT_TRUE(port_.Open(name)) << name << ": " << PortErrorText(LastPortError());
  }

  std::string BoardReceives(size_t count) {
    std::string got;
    uint8_t buffer[256];
    while (got.size() < count) {
      const long n = board_.Receive(buffer, sizeof buffer, testing::kWaitLimit);
      if (n <= 0) break;
      got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
    return got;
  }

  testing::TempPortMap map_;
  sim::PtyBoard board_;
  SerialPort port_;
};

TEST_F(SerialPortTest, OpensTheDeviceAPortNumberResolvesTo) {
  ASSERT_TRUE(RegisterPortDeviceAs(12, board_.slavePath()));
  for (const int number : {5, 12}) {
    const std::string name = ResolvePort(number).device;
    SerialPort port;
    EXPECT_TRUE(port.Open(name)) << name << ": " << PortErrorText(LastPortError());
    EXPECT_TRUE(port.IsOpen());
  }
}

TEST_F(SerialPortTest, BytesCrossBothWays) {
  OpenPort();
  const std::string request = "\x55\x55\x01\x04 request";
  ASSERT_EQ(port_.Write(request.data(), request.size()), static_cast<long>(request.size()));
  EXPECT_EQ(BoardReceives(request.size()), request);

  const std::string reply = "\r\n\x03reply\xff";
  ASSERT_TRUE(board_.Send(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()));
  std::string got(reply.size(), '\0');
  size_t have = 0;
  while (have < got.size()) {
    const long n = port_.Read(got.data() + have, got.size() - have);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(got, reply) << "raw mode: no byte translated or swallowed";
}

// The time-outs that a read must not sit out are far longer than any stall of
// a busy machine; the one it must sit out is checked from below, and from
// above only against a time-out of the wrong unit.
TEST_F(SerialPortTest, ReadGivesWaitingBytesAtOnceAndNothingAfterTheTimeout) {
  OpenPort();
  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(board_.Send(bytes, sizeof bytes));
  // The kernel hands the bytes to our side in the background.
  PortStatus status;
  const auto until = Clock::now() + testing::kWaitLimit;
  while (port_.GetStatus(status) && status.bytesWaiting < 3 && Clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(status.bytesWaiting, 3u);
  EXPECT_EQ(status.errors, 0u);

  // Bytes that wait are taken at once: a read that sat out this time-out
  // instead would outlast the test's own.
  ASSERT_TRUE(port_.SetTimeouts({3'600'000, 0}));
  uint8_t buffer[8];
  EXPECT_EQ(port_.Read(buffer, sizeof buffer), 3);

  ASSERT_TRUE(port_.SetTimeouts({400, 0}));
  const auto start = Clock::now();
  EXPECT_EQ(port_.Read(buffer, sizeof buffer), 0);
  EXPECT_GE(Clock::now() - start, 395ms);
}

TEST_F(SerialPortTest, UnpluggedBoardFailsEveryCallInsteadOfGoingQuiet) {
  OpenPort();
  // A read that waited for bytes from the pulled board would outlast the test.
  ASSERT_TRUE(port_.SetTimeouts({3'600'000, 0}));
  board_.Unplug();
  uint8_t buffer[4];
  EXPECT_EQ(port_.Read(buffer, sizeof buffer), -1);
  EXPECT_NE(LastPortError(), 0);
  EXPECT_FALSE(PortErrorText(LastPortError()).empty());
  PortStatus status;
  EXPECT_FALSE(port_.GetStatus(status));
  EXPECT_EQ(port_.Write(buffer, sizeof buffer), -1);
}

TEST_F(SerialPortTest, UnplugWhileAReadWaitsEndsTheRead) {
  OpenPort();
  // A read that sat out its time-out would outlast the test.
  ASSERT_TRUE(port_.SetTimeouts({3'600'000, 0}));
  std::thread puller([this] {
    std::this_thread::sleep_for(100ms);
    board_.Unplug();
  });
  uint8_t byte;
  EXPECT_EQ(port_.Read(&byte, 1), -1);
  puller.join();
}

TEST_F(SerialPortTest, LineSettingsApplyOnAPseudoTerminalEvenWithParity) {
  OpenPort();
  struct Case {
    LineSettings settings;
    bool accepted;
  };
  const Case cases[] = {
      {{57600, 8, Parity::None, StopBits::One}, true},
      {{57600, 8, Parity::Even, StopBits::One}, true},  // the STM32 line
      {{115200, 8, Parity::Odd, StopBits::Two}, true},
      {{9600, 8, Parity::None, StopBits::Two}, true},
      {{12345, 8, Parity::None, StopBits::One}, false},  // no such standard rate
      {{57600, 9, Parity::None, StopBits::One}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.settings.baudRate << " " << int(c.settings.dataBits));
    ASSERT_EQ(port_.SetSettings(c.settings), c.accepted) << PortErrorText(LastPortError());
    if (!c.accepted) {
      EXPECT_EQ(LastPortError(), EINVAL);
      continue;
    }
    LineSettings got;
    ASSERT_TRUE(port_.GetSettings(got));
    EXPECT_EQ(got.baudRate, c.settings.baudRate);
    EXPECT_EQ(got.dataBits, c.settings.dataBits);
    EXPECT_EQ(got.stopBits, c.settings.stopBits);
  }
}

TEST_F(SerialPortTest, WriteTimeOutStopsAtWhatTheDeviceTook) {
  OpenPort();
  ASSERT_TRUE(port_.SetTimeouts({1000, 100}));
  // The board reads nothing, so the pty fills up long before this is written.
  const std::vector<uint8_t> flood(1 << 20, 0x5A);
  // A write that ignored its time-out would wait for a reader for ever.
  const long written = port_.Write(flood.data(), flood.size());
  EXPECT_GE(written, 0);
  EXPECT_LT(written, static_cast<long>(flood.size()));
}

TEST_F(SerialPortTest, ClosedPortRefusesCalls) {
  uint8_t byte = 0;
  LineSettings settings;
  PortStatus status;
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_EQ(port_.Read(&byte, 1), -1);
  EXPECT_EQ(port_.Write(&byte, 1), -1);
  EXPECT_FALSE(port_.GetStatus(status));
  EXPECT_FALSE(port_.SetSettings(settings));
  EXPECT_EQ(LastPortError(), EBADF);
}

// flock is what keeps a second program out (root ignores TIOCEXCL), so the
// second opener must be another process.
TEST_F(SerialPortTest, PortIsHeldExclusivelyUntilClosed) {
  OpenPort();
  auto openInChild = [] {
    const pid_t child = fork();
    if (child == 0) {
      SerialPort port;
      _exit(port.Open(ResolvePort(5).device) ? 0 : (LastPortError() == EBUSY ? 3 : 4));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(openInChild(), 3) << "a second program must get EBUSY";

  SerialPort second;
  EXPECT_FALSE(second.Open(ResolvePort(5).device));
  EXPECT_EQ(LastPortError(), EBUSY);
  EXPECT_FALSE(PortErrorText(EBUSY).empty());

  port_.Close();
  EXPECT_EQ(openInChild(), 0);
  EXPECT_TRUE(second.Open(ResolvePort(5).device));
}

// The exclusive use must end with the process however it ends. Root passes
// the kernel's exclusive mark, so the programs here run unprivileged.
TEST_F(SerialPortTest, AKilledClientLeavesThePortToTheNextUnprivilegedProgram) {
  const std::string device = board_.slavePath().string();
  if (geteuid() == 0) {
    ASSERT_EQ(chown(device.c_str(), testing::kNobody, testing::kNobody), 0);
  }
  const auto openAsUser = [&] {
    testing::Forked child(
        [&](int) {
          SerialPort port;
          return port.Open(device) ? 0 : LastPortError() == EBUSY ? 3 : 4;
        },
        true);
    return child.Wait();
  };
  {
    testing::Forked holder([&](int) { return (new SerialPort)->Open(device) ? 0 : 1; }, true, true);
    ASSERT_EQ(holder.text(), "\n") << "the holder could not open the port";
    EXPECT_EQ(openAsUser(), 3) << "held: a second program gets EBUSY";
    holder.Kill();
  }
  EXPECT_EQ(openAsUser(), 0) << "the killed holder must not keep the port locked";
}

// A pseudo-terminal in its default (cooked) settings, as a user's terminal is.
struct CookedPty {
  CookedPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
  }
  ~CookedPty() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string path;
};

bool SameLine(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && cfgetospeed(&a) == cfgetospeed(&b) &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(SerialPortLineTest, ThePortIsGivenBackAsItWasFound) {
  CookedPty pty;
  ASSERT_FALSE(pty.path.empty());
  const int watcher = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(watcher, &before), 0);
  {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.path)) << PortErrorText(LastPortError());
    ASSERT_TRUE(port.SetSettings({115200, 8, Parity::Even, StopBits::Two}));
    termios during{};
    ASSERT_EQ(tcgetattr(watcher, &during), 0);
    EXPECT_FALSE(SameLine(before, during)) << "the port was never made raw";
  }
  termios after{};
  ASSERT_EQ(tcgetattr(watcher, &after), 0);
  EXPECT_TRUE(SameLine(before, after));
  close(watcher);
}

// The terminal the program runs in, and the names that lead to some other
// terminal, are never taken for a board's line, and are left as they were.
TEST(SerialPortLineTest, RefusesTheProgramsOwnTerminalAndPtmx) {
  CookedPty pty;
  ASSERT_FALSE(pty.path.empty());
  testing::Forked child(
      [&](int out) {
        if (setsid() < 0) return 10;
        const int terminal = open(pty.path.c_str(), O_RDWR);  // becomes the controlling one
        termios before{};
        if (terminal < 0 || tcgetattr(terminal, &before) != 0) return 11;
        const std::pair<std::string, int> cases[] = {
            {pty.path, EBUSY}, {"/dev/tty", ENOTTY}, {"/dev/ptmx", ENOTTY}};
        int failed = 20;
        for (const auto& [device, error] : cases) {
          SerialPort port;
          if (port.Open(device) || LastPortError() != error) return failed;
          ++failed;
        }
        termios after{};
        if (tcgetattr(terminal, &after) != 0 || !SameLine(before, after)) return 30;
        testing::Forked::Put(out, PortOpenFailureReason(pty.path, EBUSY));
        return 0;
      },
      false);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_NE(child.text().find("терминал, в котором запущена программа"), std::string::npos)
      << child.text();
}

TEST_F(SerialPortTest, FailureReasonSaysWhatHappenedAndWhatToDo) {
  const std::string device = ResolvePort(5).device;
  testing::Forked holder([&](int) { return (new SerialPort)->Open(device) ? 0 : 1; }, false, true);
  ASSERT_EQ(holder.text(), "\n");
  SerialPort port;
  ASSERT_FALSE(port.Open(device));
  struct Case {
    std::string device;
    int code;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {device,
       LastPortError(),
       {"занят другой программой", "PID " + std::to_string(holder.pid()), ErrnoText(EBUSY),
        board_.slavePath().string()}},
      {ResolvePort(4).device, ENOENT, {"нет в списке портов"}},
      {(map_.dir() / "gone").string(), ENOENT, {"не найден", ErrnoText(ENOENT)}},
      {"/dev/null", ENOTTY, {"не последовательный порт", ErrnoText(ENOTTY)}},
  };
  for (const Case& c : cases) {
    const std::string reason = PortOpenFailureReason(c.device, c.code);
    for (const std::string& part : c.parts)
      EXPECT_NE(reason.find(part), std::string::npos) << reason << "\nwants: " << part;
  }
}

// Permission denied names the group that owns the device and the new login
// that membership needs; checked as a user the kernel really refuses.
TEST_F(SerialPortTest, PermissionDeniedNamesTheDevicesGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  // As a serial adapter is: root's, open to one group.
  const std::string device = board_.slavePath().string();
  const struct group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr);
  ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(device.c_str(), 0660), 0);
  testing::Forked child(
      [&](int out) {
        SerialPort port;
        if (port.Open(device)) return 1;
        testing::Forked::Put(out, PortOpenFailureReason(device, LastPortError()));
        return LastPortError() == EACCES ? 0 : 2;
      },
      true);
  ASSERT_EQ(child.Wait(), 0) << child.text();
  for (const std::string& part :
       {std::string("Нет прав"), ErrnoText(EACCES), std::string("«dialout»"),
        std::string("usermod -aG dialout"), std::string("войдите в систему заново")})
    EXPECT_NE(child.text().find(part), std::string::npos) << child.text() << "\nwants: " << part;
}

TEST_F(SerialPortTest, NamesWithoutAUsableTerminalFail) {
  fs::create_symlink(map_.dir() / "gone", map_.link(6));  // dangling: device unplugged
  const fs::path plain = map_.dir() / "plain-file";
  std::ofstream(plain) << "not a tty";
  fs::create_symlink(plain, map_.link(7));
  fs::create_symlink("/dev/console", map_.link(8));
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {ResolvePort(4).device, ENOENT},  // no link of that number
      {map_.link(6).string(), ENOENT},  // link whose device is gone
      {ResolvePort(7).device, ENOTTY},  // not a terminal
      {"/dev/null", ENOTTY},            // not a terminal either
      {"/dev/console", ENOTTY},         // the system's console: no board's line
      {ResolvePort(8).device, ENOTTY},  // nor when a port name leads to it
      {ResolvePort(0).device, ENOENT},  // no port
  };
  for (const Case& c : cases) {
    SerialPort port;
    EXPECT_FALSE(port.Open(c.name)) << c.name;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(LastPortError(), c.error) << c.name;
    EXPECT_FALSE(PortErrorText(LastPortError()).empty()) << c.name;
  }
}

// Which terminals are serial lines, from sysfs as the kernel shows it: a UART
// and a USB adapter have a device behind them, a Bluetooth link is virtual but
// serial, the console, virtual terminals and other character devices are not.
TEST(SerialLineDevice, OnlyTerminalsWithALineBehindThem) {
  testing::TempDir root;
  const fs::path sys = root.path();
  const auto add = [&](unsigned major, unsigned minor, const std::string& where,
                       const std::string& subsystem, bool device) {
    const fs::path dir = sys / "devices" / where;
    fs::create_directories(dir);
    fs::create_directories(sys / "class" / subsystem);
    fs::create_symlink(sys / "class" / subsystem, dir / "subsystem");
    if (device) fs::create_symlink(sys / "devices" / "platform", dir / "device");
    fs::create_directories(sys / "dev" / "char");
    fs::create_symlink(
        dir, sys / "dev" / "char" / (std::to_string(major) + ":" + std::to_string(minor)));
  };
  add(4, 64, "platform/serial8250/tty/ttyS0", "tty", true);
  add(188, 0, "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0", "tty", true);
  add(216, 0, "virtual/tty/rfcomm0", "tty", false);
  add(5, 1, "virtual/tty/console", "tty", false);
  add(4, 1, "virtual/tty/tty1", "tty", false);
  add(1, 3, "virtual/mem/null", "mem", false);
  const struct {
    unsigned major, minor;
    bool serial;
  } cases[] = {{4, 64, true}, {188, 0, true},  {216, 0, true}, {136, 7, true},  // a pty
               {5, 1, false}, {4, 1, false},   {1, 3, false},  {5, 0, false},   // /dev/tty
               {5, 2, false}, {10, 130, false}};  // ptmx, a device sysfs does not list
  for (const auto& c : cases) {
    EXPECT_EQ(IsSerialLineDevice(makedev(c.major, c.minor), sys), c.serial)
        << c.major << ":" << c.minor;
  }
}

// No error, no text; any other number gets the user's words for it, an
// unknown one at least its number.
TEST(PortErrorTextTest, SystemTextOrNothing) {
  EXPECT_EQ(PortErrorText(0), "");
  EXPECT_NE(PortErrorText(987654).find("987654"), std::string::npos);
  EXPECT_EQ(PortErrorText(ENOENT), ErrnoText(ENOENT));
}

}  // namespace
}  // namespace corvane
