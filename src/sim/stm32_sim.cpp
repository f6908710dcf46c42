#include "sim/stm32_sim.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <utility>

#include "sim/pty_board.h"
#include "stm32/stm32_family_table.h"
#include "stm32/stm32_protocol.h"

namespace corvane::sim {
namespace {

constexpr uint32_t kRamBase = 0x20000000;
// What the line carries instead of an answer when noise is asked for.
constexpr std::array<uint8_t, 3> kGarbage = {0x5A, 0xC3, 0x00};
// Memory of a chip whose product ID is not in the table: a medium-density part.
constexpr const Stm32Family& kFallbackFamily = Stm32FamilyTable[1];

struct Region {
  uint32_t start;
  uint32_t end;  // exclusive
};

std::array<Region, 4> MemoryRegions(uint16_t productId) {
  const Stm32Family* found = Stm32FindFamily(productId);
  const Stm32Family& f = found != nullptr ? *found : kFallbackFamily;
  return {{{f.flashStart, f.flashEnd},
           {kRamBase, f.ramEnd},
           {f.systemStart, f.systemEnd},
           {f.optionStart, f.optionEnd + 1}}};
}

std::optional<Stm32SimStep> ParseStep(std::string_view name) {
  constexpr std::pair<std::string_view, Stm32SimStep> kSteps[] = {
      {"sync", Stm32SimStep::Sync},          {"get", Stm32SimStep::Get},
      {"version", Stm32SimStep::GetVersion}, {"id", Stm32SimStep::GetId},
      {"read", Stm32SimStep::Read},          {"address", Stm32SimStep::Address},
      {"count", Stm32SimStep::Count},
  };
  for (const auto& [text, step] : kSteps)
    if (text == name) return step;
  return std::nullopt;
}

}  // namespace

std::vector<uint8_t> Stm32SimDefaultCommands(uint8_t version) {
  const uint8_t erase = version >= 0x30 ? kStm32CmdExtendedErase : kStm32CmdErase;
  return {kStm32CmdGet,
          kStm32CmdGetVersion,
          kStm32CmdGetId,
          kStm32CmdReadMemory,
          kStm32CmdGo,
          kStm32CmdWriteMemory,
          erase,
          kStm32CmdWriteProtect,
          kStm32CmdWriteUnprotect,
          kStm32CmdReadoutProtect,
          kStm32CmdReadoutUnprotect};
}

bool ParseStm32SimFault(const std::string& text, Stm32SimFaults& faults) {
  const std::string_view all(text);
  const size_t colon = all.find(':');
  const std::string_view kind = all.substr(0, colon);
  const bool hasArg = colon != std::string_view::npos;
  const std::string_view arg = hasArg ? all.substr(colon + 1) : std::string_view{};

  if (kind == "get-n0" && !hasArg) {
    faults.getCountZero = true;
    return true;
  }
  if (kind == "id-count2" && !hasArg) {
    faults.idCountTwo = true;
    return true;
  }
  if (kind == "short") {
    size_t n = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
    if (!hasArg || ec != std::errc{} || end != arg.data() + arg.size()) return false;
    faults.readStopsAfter = n;
    return true;
  }
  std::optional<Stm32SimStep> step = hasArg ? ParseStep(arg) : Stm32SimStep::Sync;
  if (!step) return false;
  if (kind == "silent")
    faults.silentFrom = step;
  else if (kind == "unplug")
    faults.unplugAt = step;
  else if (kind == "nack" && hasArg)
    faults.nackAt = step;
  else if (kind == "garbage" && hasArg)
    faults.garbageAt = step;
  else
    return false;
  return true;
}

Stm32SimEngine::Stm32SimEngine(Stm32SimConfig config) : config_(std::move(config)) {
  if (config_.commands.empty()) config_.commands = Stm32SimDefaultCommands(config_.version);
}

std::vector<uint8_t> Stm32SimEngine::Feed(const uint8_t* data, size_t count) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count && !silent_ && !unplug_; ++i)
    OnByte(data[i], out);
  return out;
}

bool Stm32SimEngine::Answer(Stm32SimStep step, std::vector<uint8_t>& out) {
  const Stm32SimFaults& f = config_.faults;
  if (f.unplugAt == step) {
    unplug_ = true;
    return false;
  }
  if (f.silentFrom == step) {
    silent_ = true;
    return false;
  }
  if (f.nackAt == step) {
    out.push_back(kStm32Nack);
    return false;
  }
  if (f.garbageAt == step) {
    out.insert(out.end(), kGarbage.begin(), kGarbage.end());
    return false;
  }
  out.push_back(kStm32Ack);
  return true;
}

void Stm32SimEngine::OnByte(uint8_t byte, std::vector<uint8_t>& out) {
  switch (state_) {
    case State::Unsynced:
      // The chip measures the baud rate on the sync byte and ignores anything
      // else; whatever it answers, it listens for commands from then on.
      if (byte == kStm32Sync) {
        Answer(Stm32SimStep::Sync, out);
        state_ = State::Code;
      }
      break;
    case State::Code:
      code_ = byte;
      state_ = State::Complement;
      break;
    case State::Complement:
      state_ = State::Code;
      // A sync byte sent to a chip that is already listening is taken as a
      // command and refused here, when the next byte is not its complement.
      if (byte != (code_ ^ 0xFF))
        out.push_back(kStm32Nack);
      else
        OnCommand(code_, out);
      break;
    case State::Address:
      frame_.push_back(byte);
      if (frame_.size() == 5) {
        state_ = State::Code;
        OnAddress(out);
      }
      break;
    case State::Count:
      frame_.push_back(byte);
      if (frame_.size() == 2) {
        state_ = State::Code;
        OnCount(frame_[0], frame_[1], out);
      }
      break;
  }
}

bool Stm32SimEngine::Lists(uint8_t code) const {
  for (uint8_t listed : config_.commands)
    if (listed == code) return true;
  return code == kStm32CmdGet;
}

void Stm32SimEngine::OnCommand(uint8_t code, std::vector<uint8_t>& out) {
  if (!Lists(code)) {
    out.push_back(kStm32Nack);
    return;
  }
  switch (code) {
    case kStm32CmdGet:
      if (!Answer(Stm32SimStep::Get, out)) return;
      if (config_.faults.getCountZero) {
        out.insert(out.end(), {0, config_.version, kStm32Ack});
        return;
      }
      out.push_back(static_cast<uint8_t>(config_.commands.size()));
      out.push_back(config_.version);
      out.insert(out.end(), config_.commands.begin(), config_.commands.end());
      out.push_back(kStm32Ack);
      return;
    case kStm32CmdGetVersion:
      if (!Answer(Stm32SimStep::GetVersion, out)) return;
      out.insert(out.end(), {config_.version, config_.optionByte1, config_.optionByte2, kStm32Ack});
      return;
    case kStm32CmdGetId: {
      if (!Answer(Stm32SimStep::GetId, out)) return;
      const auto high = static_cast<uint8_t>(config_.productId >> 8);
      const auto low = static_cast<uint8_t>(config_.productId);
      if (config_.faults.idCountTwo)
        out.insert(out.end(), {2, high, low, 0x00, kStm32Ack});
      else
        out.insert(out.end(), {1, high, low, kStm32Ack});
      return;
    }
    case kStm32CmdReadMemory:
      if (!Answer(Stm32SimStep::Read, out)) return;
      frame_.clear();
      state_ = State::Address;
      return;
    default:
      // Listed but not simulated: this chip is only ever identified and read.
      out.push_back(kStm32Nack);
      return;
  }
}

void Stm32SimEngine::OnAddress(std::vector<uint8_t>& out) {
  uint32_t address = 0;
  uint8_t check = 0;
  for (size_t i = 0; i < 4; ++i) {
    address = address << 8 | frame_[i];
    check ^= frame_[i];
  }
  if (check != frame_[4] || !Readable(address, 1)) {
    out.push_back(kStm32Nack);
    return;
  }
  if (!Answer(Stm32SimStep::Address, out)) return;
  readAddress_ = address;
  frame_.clear();
  state_ = State::Count;
}

void Stm32SimEngine::OnCount(uint8_t count, uint8_t complement, std::vector<uint8_t>& out) {
  const size_t n = size_t{count} + 1;
  if (complement != (count ^ 0xFF) || !Readable(readAddress_, n)) {
    out.push_back(kStm32Nack);
    return;
  }
  if (!Answer(Stm32SimStep::Count, out)) return;
  const size_t sent =
      config_.faults.readStopsAfter ? std::min(n, *config_.faults.readStopsAfter) : n;
  for (size_t i = 0; i < sent; ++i)
    out.push_back(*MemoryByte(readAddress_ + static_cast<uint32_t>(i)));
}

bool Stm32SimEngine::Readable(uint32_t address, size_t count) const {
  for (const Region& r : MemoryRegions(config_.productId))
    if (address >= r.start && address < r.end && count <= r.end - address) return true;
  return false;
}

std::optional<uint8_t> Stm32SimEngine::MemoryByte(uint32_t address) const {
  if (!Readable(address, 1)) return std::nullopt;
  const uint32_t flashStart = MemoryRegions(config_.productId)[0].start;
  const uint32_t flashEnd = MemoryRegions(config_.productId)[0].end;
  if (address < flashStart || address >= flashEnd || config_.flashImage.empty())
    return Stm32SimPatternByte(address);
  const size_t offset = address - flashStart;
  return offset < config_.flashImage.size() ? config_.flashImage[offset] : uint8_t{0xFF};
}

void ServeStm32Sim(PtyBoard& board, Stm32SimEngine& engine, const std::atomic<bool>& stop) {
  constexpr std::chrono::milliseconds kPoll{100};
  std::array<uint8_t, 512> buffer{};
  while (!stop.load()) {
    const long got = board.Receive(buffer.data(), buffer.size(), kPoll);
    if (got < 0) return;
    if (got == 0) continue;
    const std::vector<uint8_t> reply = engine.Feed(buffer.data(), static_cast<size_t>(got));
    if (!reply.empty() && !board.Send(reply.data(), reply.size())) return;
    if (engine.unplugRequested()) {
      board.Unplug();
      return;
    }
  }
}

}  // namespace corvane::sim
