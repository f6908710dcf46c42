// A simulated board's end of a pseudo-terminal. The client opens the slave side
// like any serial device (through the port map); the board reads and writes the
// master. The board keeps a slave descriptor of its own open, so that the pty
// survives between client sessions, and never calls tcsetattr on the master.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane::sim {

class PtyBoard {
 public:
  PtyBoard() = default;
  ~PtyBoard();  // unregisters and closes
  PtyBoard(const PtyBoard&) = delete;
  PtyBoard& operator=(const PtyBoard&) = delete;

  // Creates the pty (slave in raw mode). False with errno set on failure.
  bool Create();
  const std::filesystem::path& slavePath() const { return slavePath_; }

  // Links the slave in the port map under portNumber, or under the lowest free
  // number when it is 0, with a description the port lists show (empty: none).
  // Returns the number, 0 on failure. The link goes away with Unregister,
  // Unplug or the destructor, and leads nowhere once this process has ended,
  // however it ended: it goes through our own descriptor of the slave
  // (/proc/<pid>/fd/<n>), so the next program handed the same pts number is
  // never taken for the board.
  int Register(int portNumber = 0, const std::string& description = {});
  void Unregister();
  int portNumber() const { return portNumber_; }

  // Bytes from the client: whatever is waiting, else waits up to timeout for the
  // first one. 0 on time-out, -1 when the board is unplugged or failed.
  long Receive(uint8_t* buffer, size_t count, std::chrono::milliseconds timeout);
  // Sends to the client, paced at the baud rate when pacing is set (10 bits a
  // byte): a byte reaches the client when it would have crossed the wire. False
  // when unplugged, failed, or the client has read nothing for kSendStallLimit.
  bool Send(const uint8_t* data, size_t count);
  // Baud rate of the simulated wire, 0 for none. With pacing, Receive also takes
  // the wire time of what it hands over, so that both directions cost what
  // they would on a real line.
  void SetPacing(uint32_t baudRate) { pacingBaud_ = baudRate; }

  static constexpr std::chrono::milliseconds kSendStallLimit{5000};

  // The adapter is pulled: closes the master, so the client's reads fail.
  void Unplug();
  // Safe to ask from another thread while the board's own thread unplugs it.
  bool unplugged() const { return pulled_.load() || masterFd_ < 0; }

 private:
  int masterFd_ = -1;
  int slaveFd_ = -1;
  std::atomic<bool> pulled_{false};
  std::filesystem::path slavePath_;
  std::filesystem::path linkTarget_;  // /proc/<pid>/fd/<slaveFd_>
  int portNumber_ = 0;
  uint32_t pacingBaud_ = 0;
  std::chrono::steady_clock::time_point ReceiveStart(
      bool waiting, std::chrono::steady_clock::time_point arrived) const;

  // Running deadlines of the simulated wire, so that overheads never add up.
  std::chrono::steady_clock::time_point sendWireFree_{};
  std::chrono::steady_clock::time_point receiveWireFree_{};
  // The last read: when, whether it took all that was waiting, and whether the
  // board has sent since.
  std::chrono::steady_clock::time_point lastRead_{};
  bool readAll_ = false;
  bool sentSinceRead_ = false;
};

}  // namespace corvane::sim
