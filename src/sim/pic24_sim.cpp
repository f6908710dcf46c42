/*
 * Plays the bootloader end of a serial link on a pseudo-terminal, with faults that can be switched
 * on to test a host program. ServePic24Sim passes received bytes to the engine, which finds frames
 * between two start bytes and an end byte, checks their sum and runs the command on an in-memory
 * flash. The framed reply comes back as segments, each with a pause to wait before it is sent.
 * Parser state, frame count, last reply and memory persist between calls, so a request may arrive
 * in pieces. A frame with count 0 starts the user program, after which no further frame is
 * answered.
 */
#include "sim/pic24_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "pic24/pic24_device_table.h"

namespace corvane::sim {
namespace {

constexpr uint8_t kStart = 0x55;
constexpr uint8_t kEnd = 0x04;
constexpr uint8_t kEscape = 0x05;
// The bootloader's receive buffer: a 5-byte header, 256 data bytes, the
// checksum and a little slack. Anything longer is not a frame it can hold.
constexpr size_t kMaxBody = 263;
constexpr uint32_t kIdAddress = 0xFF0000;
constexpr uint32_t kRevisionAddress = 0xFF0002;
// What a board that is not yet listening for frames sends now and then: a
// lone start byte, an end byte and an escape among them.
constexpr uint8_t kGarbage[] = {0x00, 0x55, 0x13, 0x04, 0xAA, 0x05, 0xFF};
// Bounds both the wait for input and each slice of a paced sleep, so a stop request is noticed
// within about this time.
constexpr std::chrono::milliseconds kPollStop{100};

// The whole text must be a number: "0x10" gives 16, "010" gives 10 because a leading zero does not
// mean octal, and a bare "0x" fails at the x.
bool ParseNumber(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  value = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  return end != nullptr && *end == '\0' && (text[0] != '-');
}

// Used for payload and checksum but not for the framing bytes themselves: a data byte 0x55 goes
// out as 05 55.
void PutEscaped(std::vector<uint8_t>& out, uint8_t byte) {
  if (byte == kStart || byte == kEnd || byte == kEscape) out.push_back(kEscape);
  out.push_back(byte);
}

}  // namespace

// Takes "name" or "name:number". Each call adds to the faults already set, and a refused text
// leaves them as they were.
bool ParsePic24SimFault(const std::string& text, Pic24SimFaults& faults) {
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  uint64_t value = 0;
  const bool hasValue = colon != std::string::npos && ParseNumber(text.substr(colon + 1), value);
  if (colon != std::string::npos && !hasValue) return false;
  if (name == "garbage") {
    // 0 stands for garbage before every reply, so "garbage" and "garbage:0" mean the same.
    faults.garbageAt = hasValue ? value : 0;
    return true;
  }
  if (name == "echo" && colon == std::string::npos) {
    faults.echo = true;
    return true;
  }
  if (name == "plain" && colon == std::string::npos) {
    faults.plainReplies = true;
    return true;
  }
  if (!hasValue) return false;
  // Zero is allowed here, unlike for the faults that pick one frame: frames are numbered from 1,
  // so "silent:0" mutes the board from the first.
  if (name == "silent") {
    faults.silentAfter = value;
  } else if (name == "checksum" && value > 0) {
    faults.badChecksumAt = value;
  } else if (name == "drop" && value > 0) {
    faults.dropAt = value;
  } else if (name == "unplug") {
    faults.unplugAfterBytes = value;
  } else if (name == "stuck" && value <= 0xFFFFFF) {
    // Made even because programming steps through even addresses; an odd one would never match.
    faults.stuckAddress = static_cast<uint32_t>(value & ~1u);
  } else if (name == "short") {
    faults.shortReads = value;
  } else if (name == "late" && value > 0) {
    faults.lateAt = value;
  } else if (name == "duplicate" && value > 0) {
    faults.duplicateAt = value;
  } else if (name == "stale" && value > 0) {
    faults.staleAt = value;
  } else if (name == "trickle" && value < 1000) {
    faults.tricklePauseMs = static_cast<uint32_t>(value);
  } else {
    return false;
  }
  return true;
}

// Both ends of "from-to" belong to the range, and "none" lifts the protection. On failure the old
// range stays.
bool ParsePic24SimProtect(const std::string& text,
                          std::optional<std::pair<uint32_t, uint32_t>>& protect) {
  if (text == "none") {
    protect.reset();
    return true;
  }
  const size_t dash = text.find('-');
  uint64_t from = 0, to = 0;
  if (dash == std::string::npos || !ParseNumber(text.substr(0, dash), from) ||
      !ParseNumber(text.substr(dash + 1), to) || from > to || to > 0xFFFFFF) {
    return false;
  }
  protect = std::make_pair(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
  return true;
}

// Table names win over numbers. A number need not be in the table; the engine then falls back to
// the largest memory.
bool ParsePic24SimDevice(const std::string& text, uint16_t& id) {
  for (const Pic24DeviceEntry& entry : Pic24DeviceTable) {
    if (entry.name == text) {
      id = entry.id;
      return true;
    }
  }
  uint64_t value = 0;
  if (!ParseNumber(text, value) || value > 0xFFFF) return false;
  id = static_cast<uint16_t>(value);
  return true;
}

Pic24SimEngine::Pic24SimEngine(Pic24SimConfig config) : config_(std::move(config)) {
  // A part missing from the table still has memory: that of the largest one.
  lastAddress_ = 0x2ABFF;
  for (const Pic24DeviceEntry& entry : Pic24DeviceTable) {
    if (entry.id != config_.deviceId) continue;
    lastAddress_ = entry.lastAddress;
    if (entry.configWords == 0) {
      rowBytes_ = 128;      // 32 instructions
      pageAddresses_ = 64;  // 32 instructions
    }
    break;
  }
  // Three bytes for every two addresses, erased to 0xFF. With the last address 0x2ABFF that is
  // 0x2AC00 / 2 * 3 = 262656 bytes.
  memory_.assign((lastAddress_ + 1) / 2 * 3, 0xFF);
}

// Gives one instruction as the protocol carries it, three stored bytes and a zero fourth. Address
// 0x100 is found at offset 0x100 / 2 * 3 = 384.
std::array<uint8_t, 4> Pic24SimEngine::Word(uint32_t address) const {
  address &= ~1u;
  if (address == kIdAddress)
    return {static_cast<uint8_t>(config_.deviceId), static_cast<uint8_t>(config_.deviceId >> 8), 0,
            0};
  if (address == kRevisionAddress)
    return {static_cast<uint8_t>(config_.revision), static_cast<uint8_t>(config_.revision >> 8), 0,
            0};
  if (!Implemented(address)) return {0, 0, 0, 0};
  // Protected words come from the bootloader's own contents, not from memory_, so a loaded image
  // never shows through there.
  if (Protected(address)) return Pic24SimBootloaderWord(address);
  const uint8_t* cell = &memory_[address / 2 * 3];
  return {cell[0], cell[1], cell[2], 0};
}

// The image has four bytes per instruction, the fourth skipped, so image offset 8 lands at address
// + 4. This overwrites the cells directly, without the protection and stuck-word checks of
// ProgramWord; an incomplete last group is ignored.
void Pic24SimEngine::Load(uint32_t address, const std::vector<uint8_t>& imageBytes) {
  for (size_t i = 0; i + 4 <= imageBytes.size(); i += 4) {
    const uint32_t at = (address & ~1u) + static_cast<uint32_t>(i / 2);
    if (!Implemented(at)) break;
    std::copy_n(&imageBytes[i], 3, &memory_[at / 2 * 3]);
  }
}

bool Pic24SimEngine::Protected(uint32_t address) const {
  return config_.protect && address >= config_.protect->first && address <= config_.protect->second;
}

void Pic24SimEngine::ProgramWord(uint32_t address, const uint8_t* bytes) {
  if (!Implemented(address) || Protected(address)) return;
  // The word keeps its old value while the write is still acknowledged, so only reading back
  // reveals it. Erasing does not look at this fault.
  if (config_.faults.stuckAddress == address) return;
  uint8_t* cell = &memory_[address / 2 * 3];
  // Flash programs only ones to zeros; the phantom byte does not exist.
  for (int i = 0; i < 3; ++i)
    cell[i] &= bytes[i];
}

void Pic24SimEngine::EraseWord(uint32_t address) {
  if (!Implemented(address) || Protected(address)) return;
  std::fill_n(&memory_[address / 2 * 3], 3, 0xFF);
}

std::vector<uint8_t> Pic24SimEngine::Feed(const uint8_t* data, size_t count) {
  std::vector<uint8_t> out;
  for (const Pic24SimSegment& segment : FeedPaced(data, count))
    out.insert(out.end(), segment.bytes.begin(), segment.bytes.end());
  return out;
}

std::vector<Pic24SimSegment> Pic24SimEngine::FeedPaced(const uint8_t* data, size_t count) {
  Output out;
  size_t echoAt = SIZE_MAX;  // the segment the echo goes on in
  for (size_t i = 0; i < count && !unplug_; ++i) {
    // Tested before the byte is counted: with a limit of 10 the tenth byte is still handled and
    // the eleventh pulls the plug. Replies already in out are still returned.
    if (config_.faults.unplugAfterBytes && bytes_ >= *config_.faults.unplugAfterBytes) {
      unplug_ = true;
      break;
    }
    ++bytes_;
    // A one-wire adapter's echo: each byte at once, ahead of any reply to it.
    if (config_.faults.echo) {
      // A reply appended since the last echo closes that segment, so later echoes open a new one
      // and the output keeps its order.
      if (out.empty() || echoAt != out.size() - 1) {
        out.push_back({std::chrono::milliseconds{0}, {}});
        echoAt = out.size() - 1;
      }
      out.back().bytes.push_back(data[i]);
    }
    // Once the user program runs, the bootloader no longer listens.
    if (!running_) OnByte(data[i], out);
  }
  for (const Pic24SimSegment& segment : out)
    sent_ += segment.bytes.size();
  return out;
}

// startsNeeded_ is the parser state: 2 while hunting, 1 after one start byte, 0 inside a frame.
// Any other byte during the hunt sets it back to 2.
void Pic24SimEngine::OnByte(uint8_t byte, Output& out) {
  if (startsNeeded_ > 0) {
    startsNeeded_ = byte == kStart ? startsNeeded_ - 1 : 2;
    if (startsNeeded_ == 0) {
      body_.clear();
      escaped_ = false;
    }
    return;
  }
  if (!escaped_) {
    if (byte == kEnd) {
      startsNeeded_ = 2;
      OnFrame(out);
      return;
    }
    if (byte == kEscape) {
      escaped_ = true;
      return;
    }
    // A bare start byte inside a frame abandons it. It counts as the first of a new pair, so one
    // more start byte begins a fresh body.
    if (byte == kStart) {
      startsNeeded_ = 1;
      return;
    }
  }
  escaped_ = false;
  if (body_.size() >= kMaxBody) {
    startsNeeded_ = 2;  // too long for the buffer: dropped, and the hunt begins again
    return;
  }
  body_.push_back(byte);
}

void Pic24SimEngine::OnFrame(Output& out) {
  uint8_t sum = 0;
  for (uint8_t b : body_)
    sum = static_cast<uint8_t>(sum + b);
  // The checksum is part of the sum, so a good body adds up to 0 modulo 256: 03 01 00 04 00 sums
  // to 08 and needs F8.
  if (sum != 0 || body_.empty()) return;  // damaged frames are dropped without a word
  body_.pop_back();
  // Only intact frames are counted, and the fault numbers refer to this count.
  const size_t number = ++frames_;
  const Pic24SimFaults& faults = config_.faults;
  // A silenced frame is not executed either, whereas a dropped one below has already changed the
  // memory and loses only its reply.
  if (faults.silentAfter && number > *faults.silentAfter) return;
  std::vector<uint8_t> reply = Execute();
  if (running_ || faults.dropAt == number) return;
  const std::chrono::milliseconds pause =
      faults.lateAt == number ? kPic24SimLateBy : std::chrono::milliseconds{0};
  if (faults.staleAt == number) {
    // The answer to a read nobody here asked for: one word far from any block.
    Emit(pause, Reply({0x01, 0x01, 0x00, 0x00, 0x7F, 0x12, 0x34, 0x56, 0x00}, false), out);
  }
  std::vector<uint8_t> bytes;
  if (faults.garbageAt && (*faults.garbageAt == 0 || *faults.garbageAt == number))
    bytes.assign(std::begin(kGarbage), std::end(kGarbage));
  const std::vector<uint8_t> frame = Reply(reply, faults.badChecksumAt == number);
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  // When a stale frame went first it already took the late pause, so the real reply must not wait
  // a second time.
  Emit(faults.staleAt == number ? std::chrono::milliseconds{0} : pause, bytes, out);
  if (faults.duplicateAt == number) Emit(std::chrono::milliseconds{0}, frame, out);
}

// When trickling, only the first chunk carries the caller's pause; each later one waits the
// trickle time after the chunk before it.
void Pic24SimEngine::Emit(std::chrono::milliseconds pause, const std::vector<uint8_t>& bytes,
                          Output& out) const {
  const std::optional<uint32_t>& trickle = config_.faults.tricklePauseMs;
  if (!trickle) {
    out.push_back({pause, bytes});
    return;
  }
  for (size_t at = 0; at < bytes.size(); at += kPic24SimTrickleBytes) {
    const size_t end = std::min(bytes.size(), at + kPic24SimTrickleBytes);
    out.push_back({at == 0 ? pause : std::chrono::milliseconds{*trickle},
                   std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                        bytes.begin() + static_cast<long>(end))});
  }
}

std::vector<uint8_t> Pic24SimEngine::Execute() {
  // The body is command, count and a three-byte address, low byte first. Anything shorter gets the
  // previous reply again, as does an unknown command.
  if (body_.size() < 5) return lastReply_;
  const uint8_t command = body_[0];
  const uint32_t count = body_[1];
  const uint32_t address = (body_[2] | body_[3] << 8 | body_[4] << 16) & ~1u;
  // Checked before the command, so any command byte with count 0 starts the user program.
  if (count == 0) {
    running_ = true;
    return {};
  }
  std::vector<uint8_t> reply;
  switch (command) {
    case 1: {
      // A read reply repeats the request's header, then adds four bytes per instruction: a count
      // of 2 gives 5 + 8 = 13 bytes.
      reply.assign(body_.begin(), body_.begin() + 5);
      if (config_.faults.plainReplies) std::fill(reply.begin(), reply.end(), 0);
      const std::optional<size_t>& cut = config_.faults.shortReads;
      for (uint32_t i = 0; i < count && (!cut || i < *cut); ++i) {
        const std::array<uint8_t, 4> word = Word(address + 2 * i);
        reply.insert(reply.end(), word.begin(), word.end());
      }
      break;
    }
    case 2: {
      // count is in rows here: one row of 128 bytes is 32 instructions. The loop also ends where
      // the frame's data ends.
      const uint32_t words = count * rowBytes_ / 4;
      for (uint32_t i = 0; i < words && 5 + 4 * i + 4 <= body_.size(); ++i)
        ProgramWord(address + 2 * i, &body_[5 + 4 * i]);
      reply = config_.faults.plainReplies ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x02};
      break;
    }
    case 3:
      // count is in pages here, and addresses go up by 2 per instruction, so a page of 64
      // addresses clears 32 instructions.
      for (uint32_t at = address; at < address + count * pageAddresses_; at += 2)
        EraseWord(at);
      reply = config_.faults.plainReplies ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x03};
      break;
    default:
      return lastReply_;
  }
  // Kept unframed, so a repeat is framed anew and can carry faults of its own.
  lastReply_ = reply;
  return reply;
}

std::vector<uint8_t> Pic24SimEngine::Reply(const std::vector<uint8_t>& payload, bool damaged) {
  std::vector<uint8_t> out;
  out.push_back(kStart);
  out.push_back(kStart);
  uint8_t sum = 0;
  for (uint8_t b : payload) {
    PutEscaped(out, b);
    sum = static_cast<uint8_t>(sum + b);
  }
  // The two's complement of the sum, one too high when damaged. It may need escaping itself: a sum
  // of 0xAB gives 0x55.
  PutEscaped(out, static_cast<uint8_t>(0x100 - sum + (damaged ? 1 : 0)));
  out.push_back(kEnd);
  return out;
}

void ServePic24Sim(PtyBoard& board, Pic24SimEngine& engine, const std::atomic<bool>& stop,
                   Pic24SimTiming* timing) {
  using Clock = std::chrono::steady_clock;
  uint8_t buffer[1024];
  // A flag beside a plain time point: gcc 12 at -O2 takes an optional time point
  // for maybe-uninitialised.
  bool hasReplied = false;
  Clock::time_point replied{};
  while (!stop.load()) {
    const long got = board.Receive(buffer, sizeof buffer, kPollStop);
    if (got < 0) break;
    if (got == 0) continue;
    // Ten bit times per byte are taken off the arrival time: 64 bytes at 115200 baud are about 5.6
    // ms. Rate 0 has no wire time and is not measured.
    if (timing != nullptr && hasReplied && timing->baudRate != 0) {
      // Receive has already taken the request's wire time.
      const auto arrived =
          Clock::now() - std::chrono::nanoseconds(static_cast<int64_t>(got) * 10 * 1'000'000'000LL /
                                                  timing->baudRate);
      if (arrived > replied) timing->hostTurnaround += arrived - replied;
      ++timing->turnarounds;
    }
    // Cleared so that only the first piece of input after a reply is measured as turnaround.
    hasReplied = false;
    bool failed = false;
    for (const Pic24SimSegment& segment : engine.FeedPaced(buffer, static_cast<size_t>(got))) {
      // A late or trickling reply; what the host sends meanwhile waits in the
      // pty as it would in a bootloader's receive buffer.
      const auto sendAt = Clock::now() + segment.pause;
      while (!stop.load() && Clock::now() < sendAt)
        std::this_thread::sleep_for(std::min<Clock::duration>(sendAt - Clock::now(), kPollStop));
      if (segment.bytes.empty()) continue;
      // A failed send ends the loop only if the board is unplugged; otherwise serving goes on.
      if (!board.Send(segment.bytes.data(), segment.bytes.size()) && board.unplugged()) {
        failed = true;
        break;
      }
      replied = Clock::now();
      hasReplied = true;
    }
    if (failed) break;
    // Looked at after the segments are sent, so replies made before the unplug still reach the
    // host.
    if (engine.unplugRequested()) {
      board.Unplug();
      break;
    }
  }
}

// Returns the registered port number, or 0 on failure, in which case no thread runs. The thread
// uses this object's members, so the object must outlive it until Stop has joined.
int Pic24SimBoard::Start(uint32_t baudRate, int portNumber) {
  if (!board_.Create()) return 0;
  board_.SetPacing(baudRate);
  timing_.baudRate = baudRate;
  const int number = board_.Register(portNumber);
  if (number == 0) return 0;
  stop_ = false;
  thread_ = std::thread([this] { ServePic24Sim(board_, engine_, stop_, &timing_); });
  return number;
}

void Pic24SimBoard::Stop() {
  stop_ = true;
  // The check allows Stop after a failed Start or a second time.
  if (thread_.joinable()) thread_.join();
}

}  // namespace corvane::sim
