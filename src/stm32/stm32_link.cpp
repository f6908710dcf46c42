/*
 * Carries bytes to and from a serial port that has been set to 8 data bits, even parity and one
 * stop bit. Opening works on a local port and hands it over after each setup step has succeeded,
 * so a failed attempt leaves the link closed. Writes go through a loop that copes with partial
 * writes and, on an echoing line, then read their own echo back through Read. The port's read
 * time-out is shared state: ReadWithin changes it for the first byte and restores it before
 * reading the rest.
 */
#include "stm32/stm32_link.h"

#include <algorithm>
#include <thread>

namespace corvane {
namespace {

// Starts from the port's current settings, so the fields not assigned here keep their values.
bool ApplyLineSettings(SerialPort& port, uint32_t baudRate) {
  LineSettings settings;
  if (!port.GetSettings(settings)) return false;
  settings.baudRate = baudRate;
  settings.dataBits = 8;
  settings.parity = Parity::Even;
  settings.stopBits = StopBits::One;
  if (!port.SetSettings(settings)) return false;
  PortTimeouts timeouts;
  timeouts.readTimeoutMs = static_cast<uint32_t>(kStm32ReadTimeout.count());
  timeouts.writeTimeoutMs = static_cast<uint32_t>(kStm32WriteTimeout.count());
  return port.SetTimeouts(timeouts);
}

}  // namespace

bool Stm32WriteAll(const std::function<long(const uint8_t*, size_t)>& writeCall,
                   const uint8_t* bytes, size_t count) {
  size_t remaining = count;
  int idleWrites = 0;
  while (remaining > 0) {
    const long written = writeCall(bytes + (count - remaining), remaining);
    // Rejecting an oversized claim also keeps the unsigned remaining from wrapping below zero.
    if (written < 0 || static_cast<size_t>(written) > remaining) return false;
    if (written == 0) {
      // With the limit at 3, the fourth empty call in a row fails the write.
      if (++idleWrites > kStm32MaxIdleWrites) return false;
    } else {
      idleWrites = 0;  // the limit counts calls in a row that moved nothing
    }
    remaining -= static_cast<size_t>(written);
    if (remaining > 0) std::this_thread::sleep_for(kStm32WritePause);
  }
  return true;
}

bool Stm32Link::Open(const std::string& device, uint32_t baudRate, PortTrace* trace,
                     const BootLines* bootLines) {
  if (port_.IsOpen()) return false;
  SerialPort port;
  port.SetTrace(trace);
  if (!port.Open(device)) return false;
  // The line is set up before the enter sequence, and a failed setup skips the sequence.
  if (!ApplyLineSettings(port, baudRate) ||
      (bootLines != nullptr && !PlayModemLines(port, bootLines->enter))) {
    PortStatus ignored;
    port.GetStatus(ignored);  // clear the error state before letting go
    port.Close();
    return false;
  }
  port_ = std::move(port);
  bootLines_ = bootLines;
  return true;
}

// The leave sequence is played on every path, as the lines must not stay
// holding the chip in reset or with BOOT0 set; a port that refuses it is closed
// all the same.
void Stm32Link::Close() {
  // The modem lines need the port still open, so this comes before port_.Close().
  if (port_.IsOpen() && bootLines_ != nullptr) PlayModemLines(port_, bootLines_->leave);
  bootLines_ = nullptr;
  port_.Close();
  echoes_ = false;
}

bool Stm32Link::Write(const uint8_t* bytes, size_t count) {
  if (!Stm32WriteAll([this](const uint8_t* data, size_t size) { return port_.Write(data, size); },
                     bytes, count))
    return false;
  if (!echoes_) return true;
  // The echo comes as the bytes leave, ahead of any answer to them.
  uint8_t echo[256];
  // The echo is compared in pieces: 300 bytes are checked as 256 and then 44.
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(count - done, sizeof echo);
    if (Read(echo, n) != static_cast<int32_t>(n) || !std::equal(echo, echo + n, bytes + done))
      return false;
    done += n;
  }
  return true;
}

int32_t Stm32Link::Read(uint8_t* buffer, size_t count) {
  size_t stored = 0;
  while (stored < count) {
    // Each call gets the full time-out again, so it limits the silence between pieces and not the
    // whole read.
    const long got = port_.Read(buffer + stored, count - stored);
    if (got < 0 || static_cast<size_t>(got) > count - stored) return -1;
    if (got == 0) break;  // the line went quiet
    stored += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(stored);
}

bool Stm32Link::SetReadTimeout(std::chrono::milliseconds timeout) {
  PortTimeouts timeouts;
  timeouts.readTimeoutMs = static_cast<uint32_t>(timeout.count());
  timeouts.writeTimeoutMs = static_cast<uint32_t>(kStm32WriteTimeout.count());
  return port_.SetTimeouts(timeouts);
}

int32_t Stm32Link::ReadWithin(uint8_t* buffer, size_t count,
                              std::chrono::milliseconds firstByteTimeout,
                              const Stm32WaitTick& tick) {
  using Clock = std::chrono::steady_clock;
  if (count == 0) return 0;
  if (!tick && firstByteTimeout == kStm32ReadTimeout) return Read(buffer, count);
  const auto start = Clock::now();
  long first = 0;
  for (;;) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (waited >= firstByteTimeout) break;
    // With a tick, a 500 ms wait is cut into about 200, 200 and 100 ms.
    const auto slice =
        tick ? std::min(firstByteTimeout - waited, kStm32TickInterval) : firstByteTimeout - waited;
    if (!SetReadTimeout(slice)) return -1;
    first = port_.Read(buffer, 1);
    if (first != 0) break;
    if (tick) tick();
  }
  // Restored after silence or a failed read too, or later reads would inherit the last slice.
  if (!SetReadTimeout(kStm32ReadTimeout)) return -1;
  if (first <= 0) return first < 0 ? -1 : 0;
  const int32_t rest = Read(buffer + 1, count - 1);
  return rest < 0 ? -1 : rest + 1;
}

long Stm32Link::Waiting() {
  PortStatus status;
  if (!port_.GetStatus(status)) return -1;
  return static_cast<long>(status.bytesWaiting);
}

long Stm32Link::Drain() {
  uint8_t scrap[256];
  long dropped = 0;
  while (dropped < static_cast<long>(kStm32MaxDrainBytes)) {
    const long waiting = Waiting();
    if (waiting <= 0) return waiting < 0 ? -1 : dropped;
    // Asking for no more than is waiting keeps the read from sitting out the time-out.
    const long got =
        port_.Read(scrap, std::min<size_t>(static_cast<size_t>(waiting), sizeof scrap));
    if (got < 0) return -1;
    if (got == 0) break;
    dropped += got;
  }
  return dropped;
}

}  // namespace corvane
