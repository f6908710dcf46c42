// The PIC24F bootloader link: frames with start, end and escape bytes and an
// 8-bit checksum over the serial port, one reply per request, tried again when a
// reply is lost or damaged. Payloads are opaque here; pic24_commands.h gives them
// meaning and tells the link which reply belongs to which request.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/modem_lines.h"
#include "serial/serial_port.h"

namespace corvane {

inline constexpr uint8_t FRAME_START = 0x55;
inline constexpr uint8_t FRAME_END = 0x04;
inline constexpr uint8_t FRAME_ESCAPE = 0x05;

// Link results; the link's functions return a count of 0 or more on success and
// one of these (negative) otherwise, so they are plain ints under a common name.
struct Pic24LinkCode {
  static constexpr int IoFailed = -1;     // a read or write call on the port failed
  static constexpr int Timeout = -2;      // no byte within the read time-out
  static constexpr int TooLong = -3;      // the reply body exceeds the caller's buffer
  static constexpr int BadChecksum = -4;  // the reply body does not sum to 0
  static constexpr int NoReply = -5;      // every attempt timed out or was damaged
};

// The bootloader answers a byte at a time; each byte may take up to this long.
inline constexpr std::chrono::milliseconds kPic24ByteTimeout{1000};
// A 5-byte command header and 256 data bytes.
inline constexpr size_t kPic24MaxPayload = 261;
// Every byte and the checksum escaped, plus the start pair and the end byte.
inline constexpr size_t kPic24MaxFrame = 2 * kPic24MaxPayload + 5;
// The longest body a bootloader sends: the payload and its checksum.
inline constexpr uint16_t kPic24MaxBody = kPic24MaxPayload + 1;
// A reply that has not come after this many bytes is not coming: something keeps
// talking on the line (or keeps answering other requests) without ever sending
// it. Four of the largest frames leave room for late replies of earlier attempts.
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

  // Nothing while the frame goes on; at its end the body count, TooLong or
  // BadChecksum.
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

// Tells whether a correct reply body (checksum byte included) answers the
// request just sent. A late reply to an earlier request, a duplicate, or a frame
// left over from an earlier run is not the answer, whatever it holds.
using Pic24ReplyCheck = std::function<bool(const uint8_t* body, int count)>;

// Asks whether to stop at the next safe point (true: stop).
using Pic24StopCheck = std::function<bool()>;

// The open port of one run, and the frames over it. Each run opens its own; the
// port closes with the link.
class Pic24Link {
 public:
  // Opens and configures the port for the bootloader: 8N1 at baudRate, no flow
  // control, DTR and RTS inactive, reads of one byte waiting at most
  // kPic24ByteTimeout; then drops whatever an earlier run left waiting. trace
  // (may be nullptr) sees every byte. With bootLines, their enter sequence is
  // played once the line is set up, before anything is drained or sent, and
  // their leave sequence by Close. False on failure, with the port closed and
  // LastPortError() telling why.
  bool Open(const std::string& device, uint32_t baudRate, PortTrace* trace = nullptr,
            const BootLines* bootLines = nullptr);
  bool IsOpen() const { return port_.IsOpen(); }
  // Plays the leave sequence, if any, and closes the port.
  void Close();

  // Asked before a request is sent again: a stop then ends the exchange with
  // NoReply instead of waiting out another attempt on a silent line.
  void SetStopCheck(Pic24StopCheck stop) { stop_ = std::move(stop); }

  // Sends one frame with one write. Returns length, or IoFailed.
  int SendFrame(const uint8_t* payload, uint16_t length);

  // Receives one frame, one byte per read. Returns the body count (checksum
  // included) or IoFailed, Timeout, TooLong, BadChecksum.
  int ReceiveFrame(uint8_t* body, uint16_t capacity);

  // Sends the request and receives its reply; a time-out or bad checksum sends
  // the same request again, up to attempts times, after dropping what is waiting.
  // Frames that `check` refuses are dropped and the wait goes on (once the
  // bootloader has shown that its replies pass it: until then such a frame is
  // taken when nothing better comes within the time-out), and so is the echo of
  // the request on a line that echoes. Returns the reply body count, or
  // IoFailed, TooLong, NoReply.
  int Transact(const uint8_t* request, uint16_t length, uint8_t* reply, uint16_t capacity,
               uint16_t attempts, const Pic24ReplyCheck& check = {});

  // Drops every byte waiting in the input queue, without waiting for more.
  // False when the port fails.
  bool Drain();

 private:
  // One frame, counting the bytes it took against the attempt's budget.
  int ReceiveWithin(uint8_t* body, uint16_t capacity, size_t& budget);

  // Whether the line hands our own frames back to us (a half-duplex, one-wire
  // adapter does), learnt from the first exchange: its reply is never the
  // request itself (a read answers with data, a write or erase with less).
  enum class Echo : uint8_t { Unknown, Yes, No };
  // Whether the bootloader's replies to one kind of request (its first byte,
  // the command) say which request they answer, as `check` asks: learnt from
  // the first reply. A bootloader whose replies do not (its leading bytes are
  // its own) has any correct frame taken as the reply, the frame a reply is.
  enum class Habit : uint8_t { Unknown, Tells, Plain };

  SerialPort port_;
  const BootLines* bootLines_ = nullptr;
  Pic24StopCheck stop_;
  Echo echo_ = Echo::Unknown;
  std::array<Habit, 256> habits_{};
};

}  // namespace corvane
