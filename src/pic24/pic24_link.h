// The PIC24F bootloader link: frames with start, end and escape bytes and an
// 8-bit checksum over the serial port, one reply per request, tried again when a
// reply is lost or damaged. Payloads are opaque here; pic24_commands.h gives them
// meaning.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial_port.h"

namespace corvane {

inline constexpr uint8_t FRAME_START = 0x55;
inline constexpr uint8_t FRAME_END = 0x04;
inline constexpr uint8_t FRAME_ESCAPE = 0x05;

// Link results (negative); a count of 0 or more is success.
inline constexpr int LINK_IO_FAILED = -1;     // a read or write call on the port failed
inline constexpr int LINK_TIMEOUT = -2;       // no byte within the read time-out
inline constexpr int LINK_TOO_LONG = -3;      // the reply body exceeds the caller's buffer
inline constexpr int LINK_BAD_CHECKSUM = -4;  // the reply body does not sum to 0
inline constexpr int LINK_NO_REPLY = -5;      // every attempt timed out or was damaged

// The bootloader answers a byte at a time; each byte may take up to this long.
inline constexpr std::chrono::milliseconds kPic24ByteTimeout{1000};
// A 5-byte command header and 256 data bytes.
inline constexpr size_t kPic24MaxPayload = 261;
// Every byte and the checksum escaped, plus the start pair and the end byte.
inline constexpr size_t kPic24MaxFrame = 2 * kPic24MaxPayload + 5;
// A reply that has not ended after this many bytes is not one: something keeps
// talking on the line without ever forming a frame. Four of the largest frames
// leave room for late replies of earlier attempts.
inline constexpr size_t kPic24MaxReplyBytes = 4 * kPic24MaxFrame;

// The checksum that makes payload plus checksum sum to 0 modulo 256.
uint8_t Pic24Checksum(const uint8_t* payload, size_t length);

// The whole frame of a payload, escaped, with checksum and end byte.
std::vector<uint8_t> Pic24EncodeFrame(const uint8_t* payload, size_t length);

// The receiving side of a frame, fed one byte at a time: hunts for the start
// pair, unescapes the body into the caller's buffer and checks the sum at the
// end byte. Body bytes include the checksum byte.
class Pic24FrameReceiver {
 public:
  Pic24FrameReceiver(uint8_t* body, uint16_t capacity) : body_(body), capacity_(capacity) {}

  // Nothing while the frame goes on; at its end the body count, LINK_TOO_LONG
  // or LINK_BAD_CHECKSUM.
  std::optional<int> Feed(uint8_t byte);

 private:
  void StartBody();

  uint8_t* body_;
  uint16_t capacity_;
  int startsNeeded_ = 2;
  bool escaped_ = false;
  uint16_t count_ = 0;
  uint8_t sum_ = 0;
};

// Opens and configures the port for the bootloader: 8N1 at baudRate, no flow
// control, DTR and RTS inactive, reads of one byte waiting at most
// kPic24ByteTimeout. The returned port is closed (IsOpen() false) on failure.
SerialPort Pic24OpenPort(const std::string& portName, uint32_t baudRate);

// Sends one frame with one write. Returns length, or LINK_IO_FAILED.
int Pic24SendFrame(SerialPort& port, const uint8_t* payload, uint16_t length);

// Receives one frame, one byte per read. Returns the body count (checksum
// included) or LINK_IO_FAILED, LINK_TIMEOUT, LINK_TOO_LONG, LINK_BAD_CHECKSUM.
int Pic24ReceiveFrame(SerialPort& port, uint8_t* body, uint16_t capacity);

// Sends the request and receives its reply; a time-out or bad checksum sends the
// same request again, up to attempts times. Returns the reply body count, or
// LINK_IO_FAILED, LINK_TOO_LONG, LINK_NO_REPLY.
int Pic24Transact(SerialPort& port, const uint8_t* request, uint16_t length, uint8_t* reply,
                  uint16_t capacity, uint16_t attempts);

}  // namespace corvane
