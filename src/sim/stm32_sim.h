// A simulated STM32 ROM bootloader on its USART (AN3155): synchronisation, Get,
// Get Version & Read Protection Status, Get ID, Read Memory, Write Memory,
// Erase, Extended Erase, Go and the (un)protect commands, with read-out and
// write protection and faults on request. Stm32SimEngine is the pure protocol (bytes in, bytes
// out); ServeStm32Sim drives it over a pseudo-terminal.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/watched_count.h"

namespace corvane::sim {

class PtyBoard;

// The points of a conversation where a fault can be placed.
enum class Stm32SimStep : uint8_t {
  Sync,          // the answer to the synchronisation byte
  Get,           // the answer to the Get command frame
  GetVersion,    // ... to Get Version
  GetId,         // ... to Get ID
  Read,          // ... to the Read Memory command frame
  Address,       // ... to Read Memory's address frame
  Count,         // ... to Read Memory's byte count
  Write,         // ... to the Write Memory command frame
  WriteAddress,  // ... to Write Memory's address frame
  Data,          // ... to Write Memory's data frame
  Erase,         // ... to the Erase or Extended Erase command frame
  Pages,         // ... to the erase's page list (or mass-erase code)
  Go,            // ... to the Go command frame
  GoAddress,     // ... to Go's address frame
};

inline constexpr size_t kStm32SimStepCount = 14;

// A fault at a step strikes every time the step comes, or with an occurrence
// (1 for the first) only that time; silence lasts from then on.
struct Stm32SimFaults {
  std::optional<Stm32SimStep> silentFrom;  // answers nothing from this step on
  std::optional<Stm32SimStep> nackAt;      // NACK instead of ACK at this step
  std::optional<Stm32SimStep> garbageAt;   // noise instead of ACK at this step
  std::optional<Stm32SimStep> unplugAt;    // the adapter is pulled at this step
  std::optional<Stm32SimStep> dupAckAt;    // the ACK at this step goes out twice
  size_t silentOccurrence = 0;             // 0: the first time (silence never ends)
  size_t nackOccurrence = 0;               // 0: every time
  size_t garbageOccurrence = 0;            // 0: every time
  size_t dupAckOccurrence = 0;             // 0: every time
  size_t unplugOccurrence = 0;             // 0: the first time
  std::optional<uint32_t> stuckCell;       // a flash byte that keeps its value when written
  bool getCountZero = false;               // Get replies with N = 0
  bool idCountTwo = false;                 // Get ID replies with a count of 2 (three ID bytes)
  std::optional<size_t> readStopsAfter;    // Read Memory sends only this many data bytes
  // The line of a half-duplex (one-wire) adapter: every byte the host sends
  // comes back to the host as it goes, ahead of the chip's answer.
  bool echo = false;
  // An erase is acknowledged although write protection kept some of its pages,
  // as bootloaders that do not look at the flash controller's error flags do
  // (a mass erase then erases every page but those).
  bool quietWriteProtect = false;
  // The flash size register says this many KiB, not the flash the chip has.
  std::optional<uint16_t> sizeRegisterKiB;
};

struct Stm32SimConfig {
  uint16_t productId = 0x410;
  uint8_t version = 0x22;
  uint8_t optionByte1 = 0;
  uint8_t optionByte2 = 0;
  // Codes listed by Get; empty for the usual list of the version. Commands not
  // listed (but Get itself) are refused with NACK.
  std::vector<uint8_t> commands;
  // The flash the chip was made with, in KiB, as its flash size register says
  // (families that have one); none: the family's whole flash. There is no
  // flash beyond it: reads, writes and erases there are refused.
  std::optional<uint16_t> flashKiB;
  // Flash contents from the start of flash; empty for a deterministic pattern.
  // Flash beyond the image reads as erased (0xFF).
  std::vector<uint8_t> flashImage;
  Stm32SimFaults faults;
  // The chip is already listening for commands, as one is that an earlier
  // session synchronised and left in its bootloader: a sync byte is then taken
  // as the first byte of a command.
  bool listening = false;
  // Read-out protection: Read Memory, Write Memory, Erase and Go are refused at
  // the command byte until a Readout Unprotect (which mass-erases the flash).
  bool readProtected = false;
  // Write-protected flash [from, to): erasing or writing there is refused
  // until a Write Unprotect.
  uint32_t writeProtectedFrom = 0;
  uint32_t writeProtectedTo = 0;
  // How long the chip takes before answering slow work, as a real one would.
  std::chrono::milliseconds pageEraseTime{0};  // per page (or sector) erased
  std::chrono::milliseconds massEraseTime{0};  // a whole-flash erase
  // The line as a USB adapter delivers it: every answer in pieces of up to
  // three bytes with a pause between them, and each answer this late.
  bool trickle = false;
  std::chrono::milliseconds lateAnswer{0};
};

// The command list a bootloader of this version reports: version 3 and later
// has Extended Erase in place of Erase.
std::vector<uint8_t> Stm32SimDefaultCommands(uint8_t version);

// The pattern byte at an address of a chip without a loaded image.
constexpr uint8_t Stm32SimPatternByte(uint32_t address) {
  return static_cast<uint8_t>((address * 7u) ^ (address >> 8) ^ 0x5Au);
}

// Parses one fault: "silent[:STEP]", "nack:STEP", "garbage:STEP", "unplug[:STEP]",
// "dup-ack:STEP", "get-n0", "id-count2", "echo", "short:N", "stuck:ADDRESS"
// (hexadecimal), "wrp-ack" (quietWriteProtect) or "size-register:KIB"; STEP is sync, get, version,
// id, read, address, count, write, write-address, data, erase, pages, go or go-address, optionally
// followed by
// "@N" for its Nth occurrence only. False on anything else.
bool ParseStm32SimFault(const std::string& text, Stm32SimFaults& faults);

class Stm32SimEngine {
 public:
  explicit Stm32SimEngine(Stm32SimConfig config);

  // Takes bytes from the host and returns the chip's answer to them.
  std::vector<uint8_t> Feed(const uint8_t* data, size_t count);
  std::vector<uint8_t> Feed(const std::vector<uint8_t>& data) {
    return Feed(data.data(), data.size());
  }

  // The conversation has reached a step where the adapter is to be pulled.
  bool unplugRequested() const { return unplug_; }
  bool synchronised() const { return state_ != State::Unsynced; }
  // The byte the chip would read at an address, or nothing outside its memory.
  std::optional<uint8_t> MemoryByte(uint32_t address) const;
  // The whole flash, from its start; loadable through the config's image.
  const std::vector<uint8_t>& flash() const { return flash_; }
  uint32_t flashStart() const { return flashStart_; }
  bool readProtected() const { return config_.readProtected; }
  // Where Go sent the chip, once it has left the bootloader.
  std::optional<uint32_t> startedAt() const { return startedAt_; }
  // The slow work (an erase) the last Feed set the chip: the bytes of its
  // answer before `at` go out at once, the rest once `time` has passed. Taken
  // (and reset) by the driver.
  struct Work {
    std::chrono::milliseconds time{0};
    size_t at = 0;
  };
  Work TakeWork() {
    const Work work = work_;
    work_ = {};
    return work;
  }
  // How many times slow work has begun; safe to ask from another thread while
  // the chip is served, so that a test can act while the chip is busy.
  size_t slowWorkCount() const { return slowWorks_.load(); }
  // The sync bytes the chip has taken outside a command's frames, whether it
  // answered them or, listening already, took one for half a command; safe to
  // ask while the chip is served.
  size_t syncBytesReceived() const { return syncBytes_.load(); }
  // Every byte the chip has taken and every byte of its answers (an echo
  // included): what crossed the wire; safe to ask while the chip is served.
  size_t bytesMoved() const { return bytesMoved_.load(); }
  const Stm32SimConfig& config() const { return config_; }

 private:
  enum class State : uint8_t { Unsynced, Code, Complement, Address, Count, Frame, Running };
  enum class Frame : uint8_t { WriteData, ErasePages, ExtendedErasePages };

  void OnByte(uint8_t byte, std::vector<uint8_t>& out);
  void OnCommand(uint8_t code, std::vector<uint8_t>& out);
  void OnAddress(std::vector<uint8_t>& out);
  void OnCount(uint8_t count, uint8_t complement, std::vector<uint8_t>& out);
  // Bytes of a variable frame; the answer once the frame is whole.
  void OnFrameByte(uint8_t byte, std::vector<uint8_t>& out);
  size_t FrameLength() const;
  void OnWriteData(std::vector<uint8_t>& out);
  void OnErase(std::vector<uint8_t>& out);
  bool ErasePage(uint32_t page);
  // Every byte of flash, or all but the write-protected ones.
  void EraseAll(bool keepProtected = false);
  void Reset();
  // The chip works this long before it sends the answer's byte at (and those after).
  void AddWork(std::chrono::milliseconds time, size_t at);
  bool InFlash(uint32_t address, size_t count) const;
  bool WriteProtected(uint32_t from, uint32_t to) const;
  // Answers a step with ACK, or with the fault placed there. False when the
  // answer is not ACK and the command goes no further.
  bool Answer(Stm32SimStep step, std::vector<uint8_t>& out);
  bool Lists(uint8_t code) const;
  bool Readable(uint32_t address, size_t count) const;

  Stm32SimConfig config_;
  State state_ = State::Unsynced;
  uint8_t code_ = 0;
  std::vector<uint8_t> frame_;
  Frame frameKind_ = Frame::WriteData;
  uint32_t readAddress_ = 0;  // of Read Memory, Write Memory or Go
  bool silent_ = false;
  bool unplug_ = false;
  uint32_t flashStart_ = 0;
  std::vector<uint8_t> flash_;
  std::optional<uint32_t> startedAt_;
  Work work_;
  WatchedCount slowWorks_;
  WatchedCount syncBytes_;
  WatchedCount bytesMoved_;
  std::array<size_t, kStm32SimStepCount> stepCounts_{};
};

// Serves the engine on a board until stop is set, the board fails, or a fault
// pulls the adapter. Polls stop every 100 ms.
void ServeStm32Sim(PtyBoard& board, Stm32SimEngine& engine, const std::atomic<bool>& stop);

}  // namespace corvane::sim
