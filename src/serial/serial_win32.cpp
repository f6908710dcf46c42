// The platform layer on Win32 communications ports (see serial_port.h).
//
// The read model is built from ClearCommError and two time-out settings rather
// than from the single MAXDWORD/MAXDWORD/T setting the protocols were first
// written for: under Wine that setting waits the whole constant even with bytes
// queued. Asking the queue first behaves the same on Windows and under Wine.
#include <windows.h>

#include <algorithm>
#include <string>

#include "serial/serial_port.h"
#include "serial/win32_text.h"

namespace corvane {

namespace {

thread_local DWORD lastError = 0;

bool Fail(DWORD error) {
  lastError = error;
  SetLastError(error);
  return false;
}

bool FailWithLast() {
  return Fail(GetLastError());
}

long FailCount(DWORD error) {
  Fail(error);
  return -1;
}

// The two time-out settings of the read model.
enum class ReadMode { None, TakeQueued, WaitOne };

COMMTIMEOUTS TimeoutsFor(ReadMode mode, const PortTimeouts& timeouts) {
  COMMTIMEOUTS t{};
  if (mode == ReadMode::WaitOne && timeouts.readTimeoutMs > 0) {
    t.ReadTotalTimeoutConstant = timeouts.readTimeoutMs;  // 0/0/T: one byte or T ms
  } else {
    t.ReadIntervalTimeout = MAXDWORD;  // MAXDWORD/0/0: what is queued, at once
  }
  t.WriteTotalTimeoutConstant = timeouts.writeTimeoutMs;  // 0: no limit
  return t;
}

// Flow control off, DTR and RTS held inactive; whatever else the port had
// stays as it was.
void QuietLines(DCB& dcb) {
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
}

BYTE ParityCode(Parity parity) {
  switch (parity) {
    case Parity::Odd:
      return ODDPARITY;
    case Parity::Even:
      return EVENPARITY;
    case Parity::None:
      break;
  }
  return NOPARITY;
}

Parity ParityOf(BYTE code) {
  if (code == ODDPARITY) return Parity::Odd;
  if (code == EVENPARITY) return Parity::Even;
  return Parity::None;
}

}  // namespace

struct SerialPort::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  PortTimeouts timeouts;
  ReadMode mode = ReadMode::None;
  // Line errors a read took from ClearCommError, kept for the next GetStatus.
  DWORD pendingErrors = 0;

  ~Impl() { Close(); }
  bool Open(const std::string& device);
  bool UseMode(ReadMode wanted);
  bool QueryQueue(DWORD& queued);
  long ReadQueued(void* buffer, DWORD count);
  void Close();
};

// No sharing: Windows refuses a port that another program holds.
bool SerialPort::Impl::Open(const std::string& device) {
  const std::wstring name = Utf16FromUtf8(device);
  if (name.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailWithLast();
  // A file or a pipe opened by mistake is not a port.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &dcb)) {
    return Fail(ERROR_BAD_DEVICE);
  }
  QuietLines(dcb);
  if (!SetCommState(handle, &dcb)) return FailWithLast();
  return UseMode(ReadMode::TakeQueued);
}

bool SerialPort::Impl::UseMode(ReadMode wanted) {
  if (mode == wanted) return true;
  COMMTIMEOUTS t = TimeoutsFor(wanted, timeouts);
  if (!SetCommTimeouts(handle, &t)) {
    mode = ReadMode::None;
    return FailWithLast();
  }
  mode = wanted;
  return true;
}

// A port whose adapter was pulled fails here (error 21 under Wine), so that
// a quiet line is never mistaken for a device that has gone.
bool SerialPort::Impl::QueryQueue(DWORD& queued) {
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(handle, &errors, &stat)) return FailWithLast();
  pendingErrors |= errors;
  queued = stat.cbInQue;
  return true;
}

long SerialPort::Impl::ReadQueued(void* buffer, DWORD count) {
  if (!UseMode(ReadMode::TakeQueued)) return -1;
  DWORD got = 0;
  if (!ReadFile(handle, buffer, count, &got, nullptr)) return FailCount(GetLastError());
  return static_cast<long>(got);
}

void SerialPort::Impl::Close() {
  if (handle == INVALID_HANDLE_VALUE) return;
  CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

void SerialPort::ImplDeleter::operator()(Impl* impl) const {
  delete impl;
}

SerialPort::ImplPointer SerialPort::OpenImpl(const std::string& device) {
  ImplPointer impl(new Impl);
  if (impl->Open(device)) return impl;
  const DWORD error = lastError;
  impl.reset();  // closes what the failed open had opened
  Fail(error);
  return nullptr;
}

bool SerialPort::GetSettings(LineSettings& settings) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(impl_->handle, &dcb)) return FailWithLast();
  settings.baudRate = dcb.BaudRate;
  settings.dataBits = dcb.ByteSize;
  settings.parity = ParityOf(dcb.Parity);
  settings.stopBits = dcb.StopBits == TWOSTOPBITS ? StopBits::Two : StopBits::One;
  return true;
}

bool SerialPort::SetSettings(const LineSettings& settings) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(impl_->handle, &dcb)) return FailWithLast();
  dcb.BaudRate = settings.baudRate;
  dcb.ByteSize = settings.dataBits;
  dcb.Parity = ParityCode(settings.parity);
  dcb.StopBits = settings.stopBits == StopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
  QuietLines(dcb);
  if (!SetCommState(impl_->handle, &dcb)) return FailWithLast();
  return true;
}

bool SerialPort::SetModemLine(ModemLine line, bool on) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  const DWORD function = line == ModemLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
  if (!EscapeCommFunction(impl_->handle, function)) return FailWithLast();
  return TracedLine(line, on);
}

bool SerialPort::SetTimeouts(const PortTimeouts& timeouts) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  impl_->timeouts = timeouts;
  impl_->mode = ReadMode::None;  // the write limit may have changed
  return impl_->UseMode(ReadMode::TakeQueued);
}

// What is queued, at once; otherwise one byte as soon as it comes, then the
// rest of the queue; otherwise nothing after the read time-out.
long SerialPort::Read(void* buffer, size_t count) {
  if (!IsOpen()) return FailCount(ERROR_INVALID_HANDLE);
  if (count == 0) return 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(count, MAXDWORD));
  DWORD queued = 0;
  if (!impl_->QueryQueue(queued)) return -1;
  if (queued > 0) return Traced(false, buffer, impl_->ReadQueued(buffer, want));

  if (!impl_->UseMode(ReadMode::WaitOne)) return -1;
  DWORD got = 0;
  if (!ReadFile(impl_->handle, buffer, 1, &got, nullptr)) return FailCount(GetLastError());
  if (got == 0) {
    // Silence, or a device that went away meanwhile: only the queue tells.
    return impl_->QueryQueue(queued) ? 0 : -1;
  }
  if (want == 1) return Traced(false, buffer, 1);
  const long rest = impl_->ReadQueued(static_cast<char*>(buffer) + 1, want - 1);
  return rest < 0 ? -1 : Traced(false, buffer, 1 + rest);
}

long SerialPort::Write(const void* data, size_t count) {
  if (!IsOpen()) return FailCount(ERROR_INVALID_HANDLE);
  const DWORD want = static_cast<DWORD>(std::min<size_t>(count, MAXDWORD));
  DWORD written = 0;
  if (!WriteFile(impl_->handle, data, want, &written, nullptr)) return FailCount(GetLastError());
  return Traced(true, data, static_cast<long>(written));
}

bool SerialPort::GetStatus(PortStatus& status) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  DWORD queued = 0;
  if (!impl_->QueryQueue(queued)) return false;
  status.bytesWaiting = queued;
  status.errors = impl_->pendingErrors & (kLineErrorRxOver | kLineErrorOverrun | kLineErrorParity |
                                          kLineErrorFrame | kLineErrorBreak);
  impl_->pendingErrors = 0;
  return true;
}

int LastPortError() {
  return static_cast<int>(lastError);
}

}  // namespace corvane
