// A simulated PIC24F serial bootloader: framed commands to read, write and erase
// program memory, the device identifier at 0xFF0000, a protected bootloader
// region, and faults on request. Pic24SimEngine is the pure protocol (bytes in,
// bytes out, a memory model); ServePic24Sim drives it over a pseudo-terminal and
// Pic24SimBoard runs the whole thing on a thread of its own.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_board.h"
#include "sim/watched_count.h"

namespace corvane::sim {

struct Pic24SimFaults {
  std::optional<size_t> silentAfter;       // answers no frame after this many
  std::optional<size_t> badChecksumAt;     // the reply to frame k (from 1) has a wrong checksum
  std::optional<size_t> dropAt;            // frame k gets no reply
  std::optional<size_t> garbageAt;         // noise before the reply to frame k; 0: every reply
  std::optional<size_t> unplugAfterBytes;  // the adapter is pulled after this many host bytes
  std::optional<uint32_t> stuckAddress;    // the word at this address never programs
  std::optional<size_t> shortReads;        // reads answer at most this many words
  // A line that is not a clean wire: the reply to frame k comes after the
  // host's time-out (and is then answered again), comes twice, or is preceded by
  // a frame left from an earlier conversation; replies come in small pieces with
  // pauses between them.
  std::optional<size_t> lateAt;
  std::optional<size_t> duplicateAt;
  std::optional<size_t> staleAt;
  std::optional<uint32_t> tricklePauseMs;
  // The line of a half-duplex (one-wire) adapter: every byte the host sends
  // comes back to the host as it goes, ahead of the reply.
  bool echo = false;
  // Replies that do not repeat the request: a read's five leading bytes are
  // zeros, a write or erase is answered by an empty frame. Correct frames all
  // the same, as a bootloader may send them.
  bool plainReplies = false;
};

// How late a late reply comes: past the host's one-second wait for a byte.
inline constexpr std::chrono::milliseconds kPic24SimLateBy{1300};
// The pieces a trickling reply comes in.
inline constexpr size_t kPic24SimTrickleBytes = 5;

// Bytes the board sends after a pause.
struct Pic24SimSegment {
  std::chrono::milliseconds pause{0};
  std::vector<uint8_t> bytes;
};

struct Pic24SimConfig {
  uint16_t deviceId = 0x101F;  // PIC24FJ256GB110
  uint16_t revision = 0x3003;
  // The bootloader's own code: written and erased never, read as its code.
  std::optional<std::pair<uint32_t, uint32_t>> protect = std::make_pair(0x0400u, 0x13FFu);
  Pic24SimFaults faults;
};

// Parses "silent:N", "checksum:K", "drop:K", "garbage[:K]", "unplug:N",
// "stuck:ADDR", "short:N", "late:K", "duplicate:K", "stale:K", "trickle:MS", "echo"
// or "plain"
// (numbers decimal or 0x hex). False on anything else.
bool ParsePic24SimFault(const std::string& text, Pic24SimFaults& faults);
// "FROM-TO" (inclusive, decimal or 0x hex) or "none".
bool ParsePic24SimProtect(const std::string& text,
                          std::optional<std::pair<uint32_t, uint32_t>>& protect);
// A part name of the device table or an identifier (decimal or 0x hex).
bool ParsePic24SimDevice(const std::string& text, uint16_t& id);

// The instruction the bootloader's own code holds at an address of its region.
constexpr std::array<uint8_t, 4> Pic24SimBootloaderWord(uint32_t address) {
  return {static_cast<uint8_t>(0x5A ^ (address >> 1)), static_cast<uint8_t>(0xC3 ^ (address >> 9)),
          0x00, 0x00};
}

class Pic24SimEngine {
 public:
  explicit Pic24SimEngine(Pic24SimConfig config);

  // Takes bytes from the host and returns the bootloader's answer to them, as
  // sent after the pauses of a late or trickling reply.
  std::vector<Pic24SimSegment> FeedPaced(const uint8_t* data, size_t count);
  // The same, all bytes together.
  std::vector<uint8_t> Feed(const uint8_t* data, size_t count);
  std::vector<uint8_t> Feed(const std::vector<uint8_t>& data) {
    return Feed(data.data(), data.size());
  }

  // The instruction at an even address as a read returns it (low, middle,
  // upper, phantom 0).
  std::array<uint8_t, 4> Word(uint32_t address) const;
  // Sets memory directly, as if programmed by another tool (no AND rule).
  void Load(uint32_t address, const std::vector<uint8_t>& imageBytes);

  uint32_t lastAddress() const { return lastAddress_; }
  uint32_t rowBytes() const { return rowBytes_; }
  uint32_t pageAddresses() const { return pageAddresses_; }
  bool unplugRequested() const { return unplug_; }
  bool userProgramStarted() const { return running_; }
  size_t framesReceived() const { return frames_.load(); }
  size_t bytesReceived() const { return bytes_; }
  size_t bytesSent() const { return sent_; }

 private:
  using Output = std::vector<Pic24SimSegment>;
  void OnByte(uint8_t byte, Output& out);
  void OnFrame(Output& out);
  std::vector<uint8_t> Execute();
  // Appends bytes after a pause, in pieces when the line trickles.
  void Emit(std::chrono::milliseconds pause, const std::vector<uint8_t>& bytes, Output& out) const;
  static std::vector<uint8_t> Reply(const std::vector<uint8_t>& payload, bool damaged);
  bool Protected(uint32_t address) const;
  bool Implemented(uint32_t address) const { return address <= lastAddress_; }
  void ProgramWord(uint32_t address, const uint8_t* bytes);
  void EraseWord(uint32_t address);

  Pic24SimConfig config_;
  uint32_t lastAddress_ = 0;
  uint32_t rowBytes_ = 256;
  uint32_t pageAddresses_ = 1024;
  std::vector<uint8_t> memory_;  // 3 bytes per instruction, from address 0

  // Frame state.
  int startsNeeded_ = 2;
  bool escaped_ = false;
  std::vector<uint8_t> body_;

  std::vector<uint8_t> lastReply_;
  WatchedCount frames_;  // read by tests while the board is served
  size_t bytes_ = 0;
  size_t sent_ = 0;
  bool running_ = false;
  bool unplug_ = false;
};

// Serves the engine on a board until stop is set, the board fails, or a fault
// pulls the adapter. Polls stop every 100 ms.
// Where the time of a paced conversation goes, as the board sees it: from the
// end of each reply to the arrival of the host's next request. That is the
// host's turnaround, with the system's wake-ups on both ends of the pty.
struct Pic24SimTiming {
  uint32_t baudRate = 0;  // the board's pacing, to take the request's wire time off
  std::chrono::nanoseconds hostTurnaround{0};
  size_t turnarounds = 0;
};

void ServePic24Sim(PtyBoard& board, Pic24SimEngine& engine, const std::atomic<bool>& stop,
                   Pic24SimTiming* timing = nullptr);

// A simulated board served on a thread: created, registered in the port map and
// serving from Start until Stop or destruction.
class Pic24SimBoard {
 public:
  explicit Pic24SimBoard(Pic24SimConfig config = {}) : engine_(std::move(config)) {}
  ~Pic24SimBoard() { Stop(); }
  Pic24SimBoard(const Pic24SimBoard&) = delete;
  Pic24SimBoard& operator=(const Pic24SimBoard&) = delete;

  // Creates the pty, paces it at baudRate (0: as fast as it goes), registers it
  // under portNumber (0: the lowest free) and starts serving. The port number,
  // 0 on failure.
  int Start(uint32_t baudRate = 0, int portNumber = 0);
  void Stop();

  // The engine, for a look at memory once the board is stopped (or before Start).
  Pic24SimEngine& engine() { return engine_; }
  PtyBoard& board() { return board_; }
  // Settled only while the host is not talking to the board.
  const Pic24SimTiming& timing() const { return timing_; }

 private:
  Pic24SimEngine engine_;
  PtyBoard board_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  Pic24SimTiming timing_;
};

}  // namespace corvane::sim
