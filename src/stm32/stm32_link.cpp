#include "stm32/stm32_link.h"

#include <thread>

#include "serial/serial_port.h"

namespace corvane {
namespace {

// The run that opens the link is the only user of it (one programming run at a
// time), so the port lives here rather than being passed around.
SerialPort& LinkPort() {
  static SerialPort port;
  return port;
}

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

bool Stm32OpenPort(const std::string& portName, uint32_t baudRate, PortTrace* trace) {
  SerialPort& link = LinkPort();
  if (link.IsOpen()) return false;
  SerialPort port;
  port.SetTrace(trace);
  if (!port.Open(portName)) return false;
  if (!ApplyLineSettings(port, baudRate)) {
    PortStatus ignored;
    port.GetStatus(ignored);  // clear the error state before letting go
    port.Close();
    return false;
  }
  link = std::move(port);
  return true;
}

void Stm32ClosePort() {
  LinkPort().Close();
}

bool Stm32PortIsOpen() {
  return LinkPort().IsOpen();
}

bool Stm32Write(const uint8_t* bytes, size_t count) {
  SerialPort& port = LinkPort();
  size_t remaining = count;
  int idleWrites = 0;
  while (remaining > 0) {
    const long written = port.Write(bytes + (count - remaining), remaining);
    if (written < 0 || static_cast<size_t>(written) > remaining) return false;
    if (written == 0 && ++idleWrites > kStm32MaxIdleWrites) return false;
    remaining -= static_cast<size_t>(written);
    if (remaining > 0) std::this_thread::sleep_for(kStm32WritePause);
  }
  return true;
}

int32_t Stm32Read(uint8_t* buffer, size_t count) {
  SerialPort& port = LinkPort();
  size_t stored = 0;
  while (stored < count) {
    const long got = port.Read(buffer + stored, count - stored);
    if (got < 0 || static_cast<size_t>(got) > count - stored) return -1;
    if (got == 0) break;  // the line went quiet
    stored += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(stored);
}

}  // namespace corvane
