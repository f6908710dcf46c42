// What both twins share: the life of a port object. The platform's side of an
// open port is made by OpenImpl and closed by deleting it.
#include "serial/serial_port.h"

namespace corvane {

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() = default;
SerialPort::SerialPort(SerialPort&& other) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&& other) noexcept = default;

bool SerialPort::Open(const std::string& device) {
  Close();
  impl_ = OpenImpl(device);
  return impl_ != nullptr;
}

bool SerialPort::IsOpen() const {
  return impl_ != nullptr;
}

void SerialPort::Close() {
  impl_.reset();
}

}  // namespace corvane
