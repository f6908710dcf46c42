#include "pic24/pic24_link.h"

namespace corvane {
namespace {

bool NeedsEscape(uint8_t byte) {
  return byte == FRAME_END || byte == FRAME_ESCAPE || byte == FRAME_START;
}

void PutEscaped(std::vector<uint8_t>& frame, uint8_t byte) {
  if (NeedsEscape(byte)) frame.push_back(FRAME_ESCAPE);
  frame.push_back(byte);
}

}  // namespace

uint8_t Pic24Checksum(const uint8_t* payload, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i)
    sum = static_cast<uint8_t>(sum + payload[i]);
  return static_cast<uint8_t>(0x100 - sum);
}

std::vector<uint8_t> Pic24EncodeFrame(const uint8_t* payload, size_t length) {
  std::vector<uint8_t> frame;
  frame.reserve(2 * length + 5);
  frame.push_back(FRAME_START);
  frame.push_back(FRAME_START);
  for (size_t i = 0; i < length; ++i)
    PutEscaped(frame, payload[i]);
  PutEscaped(frame, Pic24Checksum(payload, length));
  frame.push_back(FRAME_END);
  return frame;
}

void Pic24FrameReceiver::StartBody() {
  count_ = 0;
  sum_ = 0;
  escaped_ = false;
}

std::optional<int> Pic24FrameReceiver::Feed(uint8_t byte) {
  if (startsNeeded_ > 0) {
    startsNeeded_ = byte == FRAME_START ? startsNeeded_ - 1 : 2;
    if (startsNeeded_ == 0) StartBody();
    return std::nullopt;
  }
  if (!escaped_) {
    if (byte == FRAME_END) {
      startsNeeded_ = 2;
      return sum_ == 0 ? count_ : LINK_BAD_CHECKSUM;
    }
    if (byte == FRAME_ESCAPE) {
      escaped_ = true;
      return std::nullopt;
    }
    if (byte == FRAME_START) {
      // An unescaped start byte abandons the body and begins a new frame.
      startsNeeded_ = 1;
      return std::nullopt;
    }
  }
  escaped_ = false;
  if (count_ >= capacity_) {
    startsNeeded_ = 2;
    return LINK_TOO_LONG;
  }
  body_[count_++] = byte;
  sum_ = static_cast<uint8_t>(sum_ + byte);
  return std::nullopt;
}

SerialPort Pic24OpenPort(const std::string& portName, uint32_t baudRate) {
  SerialPort port;
  if (!port.Open(portName)) return port;
  LineSettings settings;
  bool ok = port.GetSettings(settings);
  if (ok) {
    settings.baudRate = baudRate;
    settings.dataBits = 8;
    settings.parity = Parity::None;
    settings.stopBits = StopBits::One;
    ok = port.SetSettings(settings);
  }
  if (ok) ok = port.SetTimeouts(PortTimeouts{static_cast<uint32_t>(kPic24ByteTimeout.count()), 0});
  if (!ok) {
    PortStatus cleared;
    port.GetStatus(cleared);
    port.Close();
  }
  return port;
}

int Pic24SendFrame(SerialPort& port, const uint8_t* payload, uint16_t length) {
  const std::vector<uint8_t> frame = Pic24EncodeFrame(payload, length);
  // Only the call's success counts: the platform layer writes the whole frame or fails.
  if (port.Write(frame.data(), frame.size()) < 0) return LINK_IO_FAILED;
  return length;
}

int Pic24ReceiveFrame(SerialPort& port, uint8_t* body, uint16_t capacity) {
  Pic24FrameReceiver receiver(body, capacity);
  for (size_t seen = 0; seen < kPic24MaxReplyBytes; ++seen) {
    uint8_t byte = 0;
    const long got = port.Read(&byte, 1);
    if (got < 0) return LINK_IO_FAILED;
    if (got == 0) return LINK_TIMEOUT;
    if (const std::optional<int> result = receiver.Feed(byte)) return *result;
  }
  // A line that never stops talking is as good as a silent one.
  return LINK_TIMEOUT;
}

int Pic24Transact(SerialPort& port, const uint8_t* request, uint16_t length, uint8_t* reply,
                  uint16_t capacity, uint16_t attempts) {
  for (uint16_t attempt = 0; attempt < attempts; ++attempt) {
    if (Pic24SendFrame(port, request, length) < 0) return LINK_IO_FAILED;
    const int result = Pic24ReceiveFrame(port, reply, capacity);
    if (result != LINK_TIMEOUT && result != LINK_BAD_CHECKSUM) return result;
  }
  return LINK_NO_REPLY;
}

}  // namespace corvane
