#include "pic24/pic24_link.h"

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

bool NeedsEscape(uint8_t byte) {
  return byte == FRAME_END || byte == FRAME_ESCAPE || byte == FRAME_START;
}

void PutEscaped(std::vector<uint8_t>& frame, uint8_t byte) {
  if (NeedsEscape(byte)) frame.push_back(FRAME_ESCAPE);
  frame.push_back(byte);
}

// A queue that never empties is a line that keeps talking; the replies are read
// with the usual limits after this much.
constexpr size_t kMaxDrainBytes = 64 * 1024;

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
      return sum_ == 0 ? count_ : Pic24LinkCode::BadChecksum;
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
    return Pic24LinkCode::TooLong;
  }
  body_[count_++] = byte;
  sum_ = static_cast<uint8_t>(sum_ + byte);
  return std::nullopt;
}

bool Pic24Link::Open(const std::string& device, uint32_t baudRate, PortTrace* trace,
                     const BootLines* bootLines) {
  bootLines_ = nullptr;
  port_.SetTrace(trace);
  if (!port_.Open(device)) return false;
  LineSettings settings;
  bool ok = port_.GetSettings(settings);
  if (ok) {
    settings.baudRate = baudRate;
    settings.dataBits = 8;
    settings.parity = Parity::None;
    settings.stopBits = StopBits::One;
    ok = port_.SetSettings(settings);
  }
  if (ok)
    ok = port_.SetTimeouts(
        PortTimeouts{.readTimeoutMs = static_cast<uint32_t>(kPic24ByteTimeout.count())});
  if (ok && bootLines != nullptr) ok = PlayModemLines(port_, bootLines->enter);
  // Replies to a run that was killed may still wait in the queue, and a board
  // just reset may have said something; they answer nothing this run asks.
  if (ok) ok = Drain();
  if (!ok) {
    PortStatus cleared;
    port_.GetStatus(cleared);
    port_.Close();
    return false;
  }
  bootLines_ = bootLines;
  return true;
}

// The leave sequence is played on every path, as the lines must not stay
// holding the board in reset or in its bootloader; a port that refuses it is
// closed all the same.
void Pic24Link::Close() {
  if (port_.IsOpen() && bootLines_ != nullptr) PlayModemLines(port_, bootLines_->leave);
  bootLines_ = nullptr;
  echo_ = Echo::Unknown;
  habits_ = {};
  port_.Close();
}

bool Pic24Link::Drain() {
  uint8_t scrap[256];
  for (size_t dropped = 0; dropped < kMaxDrainBytes;) {
    PortStatus status;
    if (!port_.GetStatus(status)) return false;
    if (status.bytesWaiting == 0) return true;
    const long got = port_.Read(scrap, std::min<size_t>(status.bytesWaiting, sizeof scrap));
    if (got < 0) return false;
    if (got == 0) return true;
    dropped += static_cast<size_t>(got);
  }
  return true;
}

int Pic24Link::SendFrame(const uint8_t* payload, uint16_t length) {
  const std::vector<uint8_t> frame = Pic24EncodeFrame(payload, length);
  // Only the call's success counts: the platform layer writes the whole frame or fails.
  if (port_.Write(frame.data(), frame.size()) < 0) return Pic24LinkCode::IoFailed;
  return length;
}

int Pic24Link::ReceiveWithin(uint8_t* body, uint16_t capacity, size_t& budget) {
  Pic24FrameReceiver receiver(body, capacity);
  while (budget > 0) {
    --budget;
    uint8_t byte = 0;
    const long got = port_.Read(&byte, 1);
    if (got < 0) return Pic24LinkCode::IoFailed;
    if (got == 0) return Pic24LinkCode::Timeout;
    if (const std::optional<int> result = receiver.Feed(byte)) return *result;
  }
  // A line that never stops talking is as good as a silent one.
  return Pic24LinkCode::Timeout;
}

int Pic24Link::ReceiveFrame(uint8_t* body, uint16_t capacity) {
  size_t budget = kPic24MaxReplyBytes;
  return ReceiveWithin(body, capacity, budget);
}

int Pic24Link::Transact(const uint8_t* request, uint16_t length, uint8_t* reply, uint16_t capacity,
                        uint16_t attempts, const Pic24ReplyCheck& check) {
  // Frames are taken whole into a buffer of the largest body, so that a stale
  // frame longer than this request's reply is dropped rather than refused.
  uint8_t frame[kPic24MaxBody];
  uint8_t unchecked[kPic24MaxBody];
  Habit& habit = habits_[length > 0 ? request[0] : 0];
  for (uint16_t attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) {
      if (stop_ && stop_()) return Pic24LinkCode::NoReply;
      // What a late answer to the last attempt left waiting is not this one's.
      if (!Drain()) return Pic24LinkCode::IoFailed;
    }
    if (SendFrame(request, length) < 0) return Pic24LinkCode::IoFailed;
    size_t budget = kPic24MaxReplyBytes;
    bool echoed = false;
    int uncheckedCount = -1;  // a correct frame `check` refused, while the habit is unknown
    int result = 0;
    for (;;) {
      result = ReceiveWithin(frame, kPic24MaxBody, budget);
      if (result == Pic24LinkCode::Timeout || result == Pic24LinkCode::BadChecksum) break;
      if (result < 0) return result;
      // The request itself coming back is its echo, once per sending; a reply
      // that happens to read as the request (an erase answered with its header)
      // is taken as the reply on a line that does not echo, or after the echo.
      if (!echoed && echo_ != Echo::No && result == length + 1 &&
          std::equal(request, request + length, frame)) {
        echoed = true;
        echo_ = Echo::Yes;
        continue;
      }
      if (check && !check(frame, result)) {
        // Not recognisably the answer: dropped where the bootloader has shown
        // that its replies say what they answer, kept in hand while that is
        // not known yet, and taken where its replies do not say.
        if (habit == Habit::Plain) break;
        if (habit == Habit::Unknown && uncheckedCount < 0) {
          std::memcpy(unchecked, frame, static_cast<size_t>(result));
          uncheckedCount = result;
        }
        continue;
      }
      if (habit == Habit::Unknown && check) habit = Habit::Tells;
      break;
    }
    if (result == Pic24LinkCode::Timeout && uncheckedCount >= 0) {
      // Nothing better came: this bootloader's replies do not repeat the request.
      habit = Habit::Plain;
      std::memcpy(frame, unchecked, static_cast<size_t>(uncheckedCount));
      result = uncheckedCount;
    }
    if (result < 0) continue;  // a time-out or a damaged frame: the next attempt
    if (!echoed && echo_ == Echo::Unknown) echo_ = Echo::No;
    if (result > capacity) return Pic24LinkCode::TooLong;
    std::memcpy(reply, frame, static_cast<size_t>(result));
    return result;
  }
  return Pic24LinkCode::NoReply;
}

}  // namespace corvane
