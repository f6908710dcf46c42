// A simulated STM32 ROM bootloader on its USART (AN3155): synchronisation, Get,
// Get Version & Read Protection Status, Get ID and Read Memory, with faults on
// request. Stm32SimEngine is the pure protocol (bytes in, bytes out);
// ServeStm32Sim drives it over a pseudo-terminal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::sim {

class PtyBoard;

// The points of a conversation where a fault can be placed.
enum class Stm32SimStep : uint8_t {
  Sync,        // the answer to the synchronisation byte
  Get,         // the answer to the Get command frame
  GetVersion,  // ... to Get Version
  GetId,       // ... to Get ID
  Read,        // ... to the Read Memory command frame
  Address,     // ... to Read Memory's address frame
  Count,       // ... to Read Memory's byte count
};

struct Stm32SimFaults {
  std::optional<Stm32SimStep> silentFrom;  // answers nothing from this step on
  std::optional<Stm32SimStep> nackAt;      // NACK instead of ACK at this step
  std::optional<Stm32SimStep> garbageAt;   // noise instead of ACK at this step
  std::optional<Stm32SimStep> unplugAt;    // the adapter is pulled at this step
  bool getCountZero = false;               // Get replies with N = 0
  bool idCountTwo = false;                 // Get ID replies with a count of 2 (three ID bytes)
  std::optional<size_t> readStopsAfter;    // Read Memory sends only this many data bytes
};

struct Stm32SimConfig {
  uint16_t productId = 0x410;
  uint8_t version = 0x22;
  uint8_t optionByte1 = 0;
  uint8_t optionByte2 = 0;
  // Codes listed by Get; empty for the usual list of the version. Commands not
  // listed (but Get itself) are refused with NACK.
  std::vector<uint8_t> commands;
  // Flash contents from the start of flash; empty for a deterministic pattern.
  // Flash beyond the image reads as erased (0xFF).
  std::vector<uint8_t> flashImage;
  Stm32SimFaults faults;
};

// The command list a bootloader of this version reports: version 3 and later
// has Extended Erase in place of Erase.
std::vector<uint8_t> Stm32SimDefaultCommands(uint8_t version);

// The pattern byte at an address of a chip without a loaded image.
constexpr uint8_t Stm32SimPatternByte(uint32_t address) {
  return static_cast<uint8_t>((address * 7u) ^ (address >> 8) ^ 0x5Au);
}

// Parses one fault: "silent[:STEP]", "nack:STEP", "garbage:STEP", "unplug[:STEP]",
// "get-n0", "id-count2" or "short:N"; STEP is sync, get, version, id, read,
// address or count. False on anything else.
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

 private:
  enum class State : uint8_t { Unsynced, Code, Complement, Address, Count };

  void OnByte(uint8_t byte, std::vector<uint8_t>& out);
  void OnCommand(uint8_t code, std::vector<uint8_t>& out);
  void OnAddress(std::vector<uint8_t>& out);
  void OnCount(uint8_t count, uint8_t complement, std::vector<uint8_t>& out);
  // Answers a step with ACK, or with the fault placed there. False when the
  // answer is not ACK and the command goes no further.
  bool Answer(Stm32SimStep step, std::vector<uint8_t>& out);
  bool Lists(uint8_t code) const;
  bool Readable(uint32_t address, size_t count) const;

  Stm32SimConfig config_;
  State state_ = State::Unsynced;
  uint8_t code_ = 0;
  std::vector<uint8_t> frame_;
  uint32_t readAddress_ = 0;
  bool silent_ = false;
  bool unplug_ = false;
};

// Serves the engine on a board until stop is set, the board fails, or a fault
// pulls the adapter. Polls stop every 100 ms.
void ServeStm32Sim(PtyBoard& board, Stm32SimEngine& engine, const std::atomic<bool>& stop);

}  // namespace corvane::sim
