// The platform layer: everything the protocols need of the operating system's
// serial ports. serial_posix.cpp and serial_win32.cpp implement it; CMake picks
// one, so no function branches on the platform. serial_port.cpp holds what the
// two share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

enum class Parity : uint8_t { None, Odd, Even };
enum class StopBits : uint8_t { One, Two };

// The line settings the protocols choose. Flow control is always off and DTR
// and RTS are held inactive; whatever is not named here stays as the port had it.
struct LineSettings {
  uint32_t baudRate = 57600;
  uint8_t dataBits = 8;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
};

// Read model of every protocol here: a read returns at once with the bytes
// already waiting, otherwise as soon as one arrives, otherwise with none after
// readTimeoutMs. A write gives up after writeTimeoutMs (0: no limit).
struct PortTimeouts {
  uint32_t readTimeoutMs = 1000;
  uint32_t writeTimeoutMs = 0;
};

// Line-error bits, valued as the Win32 CE_* flags that ClearCommError reports.
inline constexpr uint32_t kLineErrorRxOver = 0x0001;
inline constexpr uint32_t kLineErrorOverrun = 0x0002;
inline constexpr uint32_t kLineErrorParity = 0x0004;
inline constexpr uint32_t kLineErrorFrame = 0x0008;
inline constexpr uint32_t kLineErrorBreak = 0x0010;

// The two modem-control outputs a run may drive, to put a board into its
// bootloader and take it out again (see modem_lines.h).
enum class ModemLine : uint8_t { Dtr, Rts };

struct PortStatus {
  uint32_t errors = 0;        // line-error bits since the last query
  uint32_t bytesWaiting = 0;  // bytes in the input queue
};

// Watches the bytes a port moves, for a serial trace: every byte written and
// read, in order, on the thread that moved it.
class PortTrace {
 public:
  virtual ~PortTrace() = default;
  virtual void Traffic(bool sent, const uint8_t* bytes, size_t count) = 0;
  // A modem line set on (asserted) or off, as SetModemLine was asked.
  virtual void LineSet(ModemLine, bool /*on*/) {}
};

// One open serial port, owned exclusively: no other program may use the device
// while it is open. Closes itself on destruction.
class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens exactly the device it is given: the system's name on Windows
  // ("\\.\COM12"), a device path elsewhere (see ResolvePort). Fails on a
  // device that is missing, not a serial port, or held by another program.
  bool Open(const std::string& device);
  bool IsOpen() const;
  void Close();

  bool GetSettings(LineSettings& settings);
  bool SetSettings(const LineSettings& settings);
  bool SetTimeouts(const PortTimeouts& timeouts);

  // Bytes read (0 after the read time-out), or -1 when the read failed; an
  // unplugged device is a failure, never silence.
  long Read(void* buffer, size_t count);
  // Bytes written, or -1 when the write failed.
  long Write(const void* data, size_t count);
  // Takes the line errors that occurred since the last call and the number of
  // bytes waiting (ClearCommError). False when the call failed.
  bool GetStatus(PortStatus& status);

  // Sets one modem line: on is asserted (the RS-232 line positive; on a
  // USB-UART adapter's TTL pin, RTS# or DTR#, a low level), off released. The
  // line stays so until set again or the line settings are applied again, which
  // release both. A pseudo-terminal has no modem lines: there the call does
  // nothing and succeeds. Every call goes to the trace.
  bool SetModemLine(ModemLine line, bool on);

  // Every byte Read and Write move goes to the trace too (nullptr: none).
  void SetTrace(PortTrace* trace) { trace_ = trace; }

 private:
  // The platform twins hand each line they set to the trace.
  bool TracedLine(ModemLine line, bool on) const {
    if (trace_ != nullptr) trace_->LineSet(line, on);
    return true;
  }
  // The platform twins hand what they moved to the trace.
  long Traced(bool sent, const void* bytes, long count) const {
    if (trace_ != nullptr && count > 0)
      trace_->Traffic(sent, static_cast<const uint8_t*>(bytes), static_cast<size_t>(count));
    return count;
  }

  // The platform's side of an open port (serial_posix.cpp, serial_win32.cpp);
  // deleting it closes the port.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const;
  };
  using ImplPointer = std::unique_ptr<Impl, ImplDeleter>;
  // The platform opens device: nothing when that fails, with the last error set.
  static ImplPointer OpenImpl(const std::string& device);

  ImplPointer impl_;  // null while closed
  PortTrace* trace_ = nullptr;
};

// The system error code of the calling thread's last failed port call, and the
// system's own text for a code (empty when the system has none).
int LastPortError();
std::string PortErrorText(int code);

// One line for the user after a failed Open of device with error code: what went
// wrong in the system's words, and what to do about it where there is a remedy
// (a permission group to join, another program to close).
std::string PortOpenFailureReason(const std::string& device, int code);

}  // namespace corvane
