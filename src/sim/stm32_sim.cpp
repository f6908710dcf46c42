/*
 * Emulates the STM32 serial bootloader one byte at a time: Feed takes what the host sent, and the
 * state machine in OnByte gathers commands and their frames and appends the reply. Protocol steps
 * ask Answer for their ACK; it counts them and puts a requested fault in its place, and a false
 * result tells the caller to go no further. Flash is a byte array, while the other memories read
 * as a pattern computed from the address. The engine never sleeps: AddWork notes how long an erase
 * takes, and ServeStm32Sim collects that after each Feed and turns it into a pause on the pty.
 */
#include "sim/stm32_sim.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <thread>
#include <utility>

#include "sim/pty_board.h"
#include "stm32/stm32_family_table.h"
#include "stm32/stm32_protocol.h"

namespace corvane::sim {
namespace {

// Also the lower bound for writes outside flash: OnAddress refuses a write to any readable address
// below it that is not flash, which keeps such memories read-only.
constexpr uint32_t kRamBase = 0x20000000;
// What the line carries instead of an answer when noise is asked for.
constexpr std::array<uint8_t, 3> kGarbage = {0x5A, 0xC3, 0x00};
// Memory of a chip whose product ID is not in the table: a medium-density part.
constexpr const Stm32Family& kFallbackFamily = Stm32FamilyTable[1];

// Half-open, so that the length left from an address is simply end - address and a region with
// start equal to end holds nothing.
struct Region {
  uint32_t start;
  uint32_t end;  // exclusive
};

// The memories besides flash, whose size is the chip's own.
std::array<Region, 4> MemoryRegions(uint16_t productId) {
  const Stm32Family* found = Stm32FindFamily(productId);
  const Stm32Family& f = found != nullptr ? *found : kFallbackFamily;
  const uint32_t sizeRegister = Stm32FlashSizeAddress(productId);
  // A size register address of 0 means there is none; start and end are then both 0 and the region
  // matches no address. The table gives the last option byte itself, hence the + 1 to make the end
  // exclusive.
  return {{{sizeRegister, sizeRegister + (sizeRegister != 0 ? 2 : 0)},
           {kRamBase, f.ramEnd},
           {f.systemStart, f.systemEnd},
           {f.optionStart, f.optionEnd + 1}}};
}

// The fallback only supplies a memory layout. Get ID still reports the configured product ID, so a
// host can be shown an unknown chip that otherwise works.
const Stm32Family& FamilyOf(uint16_t productId) {
  const Stm32Family* found = Stm32FindFamily(productId);
  return found != nullptr ? *found : kFallbackFamily;
}

// Names match exactly, case included. "write", "write-address" and "data" are the three separate
// ACKs of one Write Memory exchange, so a fault can be placed at each of them.
std::optional<Stm32SimStep> ParseStep(std::string_view name) {
  constexpr std::pair<std::string_view, Stm32SimStep> kSteps[] = {
      {"sync", Stm32SimStep::Sync},
      {"get", Stm32SimStep::Get},
      {"version", Stm32SimStep::GetVersion},
      {"id", Stm32SimStep::GetId},
      {"read", Stm32SimStep::Read},
      {"address", Stm32SimStep::Address},
      {"count", Stm32SimStep::Count},
      {"write", Stm32SimStep::Write},
      {"write-address", Stm32SimStep::WriteAddress},
      {"data", Stm32SimStep::Data},
      {"erase", Stm32SimStep::Erase},
      {"pages", Stm32SimStep::Pages},
      {"go", Stm32SimStep::Go},
      {"go-address", Stm32SimStep::GoAddress},
  };
  for (const auto& [text, step] : kSteps)
    if (text == name) return step;
  return std::nullopt;
}

// Succeeds only when the whole text is a number: "12k" fails because parsing stops before the k.
// The value may have been set to 12 by then, so callers parse into a local and store it after
// success.
template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  // from_chars does not accept a 0x prefix, so it is cut off first. A bare "0x" is left as it is
  // and fails, as the parse stops at the x.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// A bootloader offers one of the two erase commands, not both: from version 0x30 the extended one
// with two-byte page numbers, before that the one with single-byte numbers.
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

// Kinds with no argument or a number of their own are handled first; what remains has the form
// kind:step@occurrence. Nothing is stored until the text has parsed completely, so a false result
// leaves the faults as they were, and several calls add up to a combination of faults.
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
  if (kind == "echo" && !hasArg) {
    faults.echo = true;
    return true;
  }
  if (kind == "wrp-ack" && !hasArg) {
    faults.quietWriteProtect = true;
    return true;
  }
  if (kind == "size-register") {
    uint16_t kib = 0;
    if (!hasArg || !ParseNumber(arg, kib) || kib == 0) return false;
    faults.sizeRegisterKiB = kib;
    return true;
  }
  if (kind == "short") {
    size_t n = 0;
    if (!hasArg || !ParseNumber(arg, n)) return false;
    faults.readStopsAfter = n;
    return true;
  }
  // The address is hexadecimal with or without its prefix: "stuck:8000010" and "stuck:0x8000010"
  // name the same cell.
  if (kind == "stuck") {
    uint32_t address = 0;
    if (!hasArg || !ParseNumber(arg, address, 16)) return false;
    faults.stuckCell = address;
    return true;
  }
  std::string_view stepName = arg;
  // 0 stands for "no occurrence given", which is why "@0" is refused. "nack:read@2" refuses only
  // the second Read command, while "nack:read" refuses every one.
  size_t occurrence = 0;
  if (const size_t at = arg.find('@'); at != std::string_view::npos) {
    if (!ParseNumber(arg.substr(at + 1), occurrence) || occurrence == 0) return false;
    stepName = arg.substr(0, at);
  }
  // "silent" and "unplug" may come without a step and then strike at the sync byte. The other
  // kinds test hasArg below, so for them this default is never stored.
  std::optional<Stm32SimStep> step = hasArg ? ParseStep(stepName) : Stm32SimStep::Sync;
  if (!step) return false;
  if (kind == "silent") {
    faults.silentFrom = step;
    faults.silentOccurrence = occurrence;
  } else if (kind == "unplug") {
    faults.unplugAt = step;
    faults.unplugOccurrence = occurrence;
  } else if (kind == "nack" && hasArg) {
    faults.nackAt = step;
    faults.nackOccurrence = occurrence;
  } else if (kind == "garbage" && hasArg) {
    faults.garbageAt = step;
    faults.garbageOccurrence = occurrence;
  } else if (kind == "dup-ack" && hasArg) {
    faults.dupAckAt = step;
    faults.dupAckOccurrence = occurrence;
  } else {
    return false;
  }
  return true;
}

// The command list depends on the configured version, so it is filled in here unless the
// configuration gives its own. A board set to listening starts as if the sync byte had already
// been exchanged.
Stm32SimEngine::Stm32SimEngine(Stm32SimConfig config) : config_(std::move(config)) {
  if (config_.commands.empty()) config_.commands = Stm32SimDefaultCommands(config_.version);
  if (config_.listening) state_ = State::Code;
  const Stm32Family& f = FamilyOf(config_.productId);
  flashStart_ = f.flashStart;
  uint32_t size = f.flashEnd - f.flashStart;
  // The configured size can only shrink the flash below what the family table gives; a larger
  // value is ignored.
  if (config_.flashKiB && *config_.flashKiB * 1024u < size) size = *config_.flashKiB * 1024u;
  flash_.resize(size, 0xFF);
  if (config_.flashImage.empty()) {
    for (size_t i = 0; i < flash_.size(); ++i)
      flash_[i] = Stm32SimPatternByte(flashStart_ + static_cast<uint32_t>(i));
  } else {
    // An image shorter than the flash leaves the rest erased at 0xFF, and a longer one is cut off
    // at the end of flash.
    std::copy_n(config_.flashImage.begin(), std::min(flash_.size(), config_.flashImage.size()),
                flash_.begin());
  }
}

// Any split of the input gives the same bytes in reply, since all progress is kept in members
// between calls. Once a byte triggers the unplug fault, the bytes after it are neither handled nor
// counted in bytesMoved_.
std::vector<uint8_t> Stm32SimEngine::Feed(const uint8_t* data, size_t count) {
  std::vector<uint8_t> out;
  size_t i = 0;
  for (; i < count && !unplug_; ++i) {
    // The adapter's echo, whether the chip answers or not.
    if (config_.faults.echo) out.push_back(data[i]);
    if (!silent_) OnByte(data[i], out);
  }
  bytesMoved_ += i + out.size();
  return out;
}

// Gives the outcome of one protocol step. True means the ACK is in out and the caller may append
// data or move to the next state; after false it must return at once. The faults are tested in a
// fixed order and the first that strikes wins, so unplug goes before silence, NACK and noise.
bool Stm32SimEngine::Answer(Stm32SimStep step, std::vector<uint8_t>& out) {
  const Stm32SimFaults& f = config_.faults;
  // Counted before the faults are tested, so the first pass through a step is occurrence 1. Reset
  // does not clear the counts: occurrences run over the engine's whole life.
  const size_t seen = ++stepCounts_[static_cast<size_t>(step)];
  // Without an occurrence NACK and noise strike every time; silence and a
  // pulled adapter strike the first time and last.
  const auto strikes = [&](size_t occurrence, bool everyTime) {
    return occurrence == 0 ? (everyTime || seen == 1) : seen == occurrence;
  };
  if (f.unplugAt == step && strikes(f.unplugOccurrence, false)) {
    unplug_ = true;
    return false;
  }
  if (f.silentFrom == step && strikes(f.silentOccurrence, false)) {
    silent_ = true;
    return false;
  }
  if (f.nackAt == step && strikes(f.nackOccurrence, true)) {
    out.push_back(kStm32Nack);
    return false;
  }
  if (f.garbageAt == step && strikes(f.garbageOccurrence, true)) {
    out.insert(out.end(), kGarbage.begin(), kGarbage.end());
    return false;
  }
  out.push_back(kStm32Ack);
  // A duplicated ACK: one byte more than the answer has.
  if (f.dupAckAt == step && strikes(f.dupAckOccurrence, true)) out.push_back(kStm32Ack);
  return true;
}

// Adds up the time of all work since it was last taken, but keeps the position of the first piece:
// reply bytes before that offset go out ahead of the pause. Erasing three pages thus gives one
// pause of three page times, with the answer after it.
void Stm32SimEngine::AddWork(std::chrono::milliseconds time, size_t at) {
  if (work_.time == std::chrono::milliseconds::zero()) {
    work_.at = at;
    ++slowWorks_;
  }
  work_.time += time;
}

void Stm32SimEngine::OnByte(uint8_t byte, std::vector<uint8_t>& out) {
  // Sync bytes are counted only where a command could start or finish. The same value inside an
  // address, a count or write data is ordinary content.
  const bool outsideFrames =
      state_ == State::Unsynced || state_ == State::Code || state_ == State::Complement;
  if (byte == kStm32Sync && outsideFrames) ++syncBytes_;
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
      // The state is set before the command runs, because OnCommand moves on to Address, Frame or
      // Unsynced when it accepts. A refusal that just returns therefore leaves the chip listening
      // for the next command.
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
      // Four address bytes, highest first, and their XOR. The state goes back to Code before the
      // handler runs, for the same reason as after a complement.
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
    case State::Frame:
      OnFrameByte(byte, out);
      break;
    case State::Running:
      break;  // the application has the USART now
  }
}

// Get is accepted even if the configured list leaves it out, as a host needs it to learn what else
// there is.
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
  // Under read-out protection only the identification and the protection
  // commands are served.
  if (config_.readProtected &&
      (code == kStm32CmdReadMemory || code == kStm32CmdWriteMemory || code == kStm32CmdErase ||
       code == kStm32CmdExtendedErase || code == kStm32CmdGo)) {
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
      // The protocol's count is the number of bytes that follow, less one. Version and commands
      // together are one more than the commands, so the list size is already right: 11 commands
      // announce 11 and send 12 bytes before the closing ACK.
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
      // With the fault the count of 2 announces three bytes, and three are sent, so the reply is
      // well formed but longer than the usual two-byte ID.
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
    case kStm32CmdWriteMemory:
    case kStm32CmdGo:
      // Read, Write and Go share the Address state. code_ is not touched until the next command
      // byte, so OnAddress can still tell from it which of them the address belongs to.
      if (!Answer(code == kStm32CmdGo ? Stm32SimStep::Go : Stm32SimStep::Write, out)) return;
      frame_.clear();
      state_ = State::Address;
      return;
    case kStm32CmdErase:
    case kStm32CmdExtendedErase:
      if (!Answer(Stm32SimStep::Erase, out)) return;
      frame_.clear();
      frameKind_ = code == kStm32CmdErase ? Frame::ErasePages : Frame::ExtendedErasePages;
      state_ = State::Frame;
      return;
    // The work is placed after the first ACK, so the host gets that one at once and the second
    // only when the mass erase time has passed. Neither ACK goes through Answer, so no step fault
    // applies here.
    case kStm32CmdReadoutUnprotect:
      // ACK, the mass erase, ACK, then a system reset.
      out.push_back(kStm32Ack);
      EraseAll();
      AddWork(config_.massEraseTime, out.size());
      config_.readProtected = false;
      out.push_back(kStm32Ack);
      Reset();
      return;
    case kStm32CmdReadoutProtect:
      out.insert(out.end(), {kStm32Ack, kStm32Ack});
      config_.readProtected = true;
      Reset();
      return;
    case kStm32CmdWriteUnprotect:
      if (config_.readProtected) {
        out.push_back(kStm32Nack);
        return;
      }
      out.insert(out.end(), {kStm32Ack, kStm32Ack});
      config_.writeProtectedFrom = config_.writeProtectedTo = 0;
      Reset();
      return;
    default:
      // Listed but not simulated (Write Protect): refused.
      out.push_back(kStm32Nack);
      return;
  }
}

// Puts the chip back to waiting for a sync byte, so the host has to synchronise again before its
// next command. Flash and configuration stay as they are.
void Stm32SimEngine::Reset() {
  state_ = State::Unsynced;
  frame_.clear();
}

// Compares offsets and lengths instead of computing address + count, which could wrap around. The
// order matters: the offset is known to be within the flash before it is subtracted from the size.
bool Stm32SimEngine::InFlash(uint32_t address, size_t count) const {
  return address >= flashStart_ && address - flashStart_ <= flash_.size() &&
         count <= flash_.size() - (address - flashStart_);
}

// Tests whether two half-open ranges overlap. Ranges that only touch do not count, and the 0 to 0
// that Write Unprotect sets matches nothing.
bool Stm32SimEngine::WriteProtected(uint32_t from, uint32_t to) const {
  return from < config_.writeProtectedTo && config_.writeProtectedFrom < to;
}

// Tells how long the current frame will be, as far as its bytes so far show it. It is asked again
// after each byte: until the length field is complete it returns just enough to keep collecting.
size_t Stm32SimEngine::FrameLength() const {
  if (frame_.empty()) return 1;
  switch (frameKind_) {
    case Frame::WriteData:
      return size_t{frame_[0]} + 3;  // N, N + 1 bytes, checksum
    case Frame::ErasePages:
      return frame_[0] == 0xFF ? 2 : size_t{frame_[0]} + 3;  // N, N + 1 pages, checksum
    case Frame::ExtendedErasePages: {
      if (frame_.size() < 2) return 2;
      const unsigned n = unsigned{frame_[0]} << 8 | frame_[1];
      if (n >= 0xFFF0) return 3;  // a special erase and its checksum
      // Two bytes of N, N + 1 page numbers of two bytes each, and the checksum: 00 01 announces
      // two pages and a frame of 2 + 4 + 1 = 7 bytes.
      return 2 + 2 * (size_t{n} + 1) + 1;
    }
  }
  return 1;
}

void Stm32SimEngine::OnFrameByte(uint8_t byte, std::vector<uint8_t>& out) {
  frame_.push_back(byte);
  if (frame_.size() < FrameLength()) return;
  state_ = State::Code;
  if (frameKind_ == Frame::WriteData)
    OnWriteData(out);
  else
    OnErase(out);
}

void Stm32SimEngine::OnWriteData(std::vector<uint8_t>& out) {
  const size_t n = size_t{frame_[0]} + 1;
  // The checksum byte is the XOR of N and the data, so a correct frame including its checksum
  // comes to 0.
  uint8_t check = 0;
  for (uint8_t byte : frame_)
    check ^= byte;
  // The bootloader writes words: the count must be a multiple of four.
  if (check != 0 || n % 4 != 0) {
    out.push_back(kStm32Nack);
    return;
  }
  // Set by OnAddress for writes as well as for reads.
  const uint32_t address = readAddress_;
  if (InFlash(address, n)) {
    if (WriteProtected(address, address + static_cast<uint32_t>(n))) {
      out.push_back(kStm32Nack);
      return;
    }
    // Flash programming only clears bits: a word that is not erased and would
    // need a bit set fails to program, and the bootloader refuses the write.
    for (size_t i = 0; i < n; ++i) {
      const uint8_t held = flash_[address - flashStart_ + i];
      // A byte can take a value only if it already has every bit of it set. Over 0xF0, writing
      // 0x30 passes, but 0x0F gives 0x00 and is refused. All bytes are tested before any is
      // changed, so a refused write leaves the flash untouched.
      if ((held & frame_[1 + i]) != frame_[1 + i]) {
        out.push_back(kStm32Nack);
        return;
      }
    }
    if (!Answer(Stm32SimStep::Data, out)) return;
    // A stuck cell keeps what it held.
    for (size_t i = 0; i < n; ++i) {
      const uint32_t at = address + static_cast<uint32_t>(i);
      // The write has been acknowledged by now, so the host can notice a stuck cell only by
      // reading it back.
      if (config_.faults.stuckCell == at) continue;
      flash_[at - flashStart_] &= frame_[1 + i];
    }
    return;
  }
  if (!Answer(Stm32SimStep::Data, out)) return;  // RAM: taken, not kept
}

// Erases one page, or one sector on families whose table entry has page size 0. False makes
// OnErase send a NACK: the page ends beyond the flash, or it is write-protected. With
// quietWriteProtect a protected page reports true but keeps its contents.
bool Stm32SimEngine::ErasePage(uint32_t page) {
  const Stm32Family& f = FamilyOf(config_.productId);
  uint32_t start = f.flashStart, end = f.flashStart;
  if (f.pageSize != 0) {
    start = f.flashStart + page * f.pageSize;
    end = start + f.pageSize;
  } else {
    // Sectors differ in size, so the start is found by adding up those before it. If the first two
    // are 16 KiB each, sector 1 runs from offset 0x4000 to 0x8000.
    for (uint32_t sector = 0; sector <= page; ++sector) {
      start = end;
      end = start + Stm32SectorKiB(sector) * 1024;
    }
  }
  if (end > flashStart_ + flash_.size()) return false;
  if (WriteProtected(start, end)) return config_.faults.quietWriteProtect;
  std::fill(flash_.begin() + (start - flashStart_), flash_.begin() + (end - flashStart_), 0xFF);
  return true;
}

void Stm32SimEngine::EraseAll(bool keepProtected) {
  for (size_t i = 0; i < flash_.size(); ++i) {
    const auto at = flashStart_ + static_cast<uint32_t>(i);
    if (!keepProtected || !WriteProtected(at, at + 1)) flash_[i] = 0xFF;
  }
}

void Stm32SimEngine::OnErase(std::vector<uint8_t>& out) {
  uint8_t check = 0;
  for (uint8_t byte : frame_)
    check ^= byte;
  const bool extended = frameKind_ == Frame::ExtendedErasePages;
  // The legacy mass erase is 0xFF 0x00 (its "checksum" is the complement).
  const bool legacyMass = !extended && frame_[0] == 0xFF;
  // A page list must XOR to 0 with its checksum, for example 00 05 05 for page 5 alone. The legacy
  // mass erase is exempt, because FF 00 would come to 0xFF.
  if (legacyMass ? frame_[1] != 0x00 : check != 0) {
    out.push_back(kStm32Nack);
    return;
  }
  if (legacyMass || (extended && (frame_[0] << 8 | frame_[1]) >= 0xFFF0)) {
    // FF FF 00 erases everything; the other special codes from 0xFFF0 on are refused.
    if (extended && (frame_[0] << 8 | frame_[1]) != 0xFFFF) {  // bank erases: one bank here
      out.push_back(kStm32Nack);
      return;
    }
    if (config_.writeProtectedTo > config_.writeProtectedFrom &&
        !config_.faults.quietWriteProtect) {
      out.push_back(kStm32Nack);
      return;
    }
    // Taken before Answer adds the ACK, so the ACK falls behind the pause and reaches the host
    // once the erase time is over.
    const size_t at = out.size();
    if (!Answer(Stm32SimStep::Pages, out)) return;
    EraseAll(/*keepProtected=*/true);
    AddWork(config_.massEraseTime, at);
    return;
  }
  std::vector<uint32_t> pages;
  if (extended) {
    // i + 1 < size keeps the checksum out of the list: in 00 00 00 05 05 only the pair at index 2
    // is taken, which is page 5.
    for (size_t i = 2; i + 1 < frame_.size(); i += 2)
      pages.push_back(uint32_t{frame_[i]} << 8 | frame_[i + 1]);
  } else {
    for (size_t i = 1; i + 1 < frame_.size(); ++i)
      pages.push_back(frame_[i]);
  }
  for (uint32_t page : pages) {
    // Pages are erased in the order given, and a refused one stops the rest. Those before it stay
    // erased although the host gets a NACK.
    if (!ErasePage(page)) {
      out.push_back(kStm32Nack);
      return;
    }
    AddWork(config_.pageEraseTime, out.size());
  }
  // A fault at this step changes only the answer, since the pages are already erased. The mass
  // erase above asks first and is skipped when a fault strikes.
  Answer(Stm32SimStep::Pages, out);
}

// Handles the address frame of Write, Go and Read, chosen by code_. Each one checks everything
// before it asks for its ACK, so a bad address is refused without counting as an occurrence of the
// step.
void Stm32SimEngine::OnAddress(std::vector<uint8_t>& out) {
  uint32_t address = 0;
  uint8_t check = 0;
  for (size_t i = 0; i < 4; ++i) {
    address = address << 8 | frame_[i];
    check ^= frame_[i];
  }
  const bool readable = Readable(address, 1);
  if (code_ == kStm32CmdWriteMemory) {
    // Flash and RAM take writes, word-aligned.
    const bool writable = InFlash(address, 1) || (address >= kRamBase && Readable(address, 1));
    if (check != frame_[4] || !writable || address % 4 != 0) {
      out.push_back(kStm32Nack);
      return;
    }
    if (!Answer(Stm32SimStep::WriteAddress, out)) return;
    readAddress_ = address;
    frame_.clear();
    frameKind_ = Frame::WriteData;
    state_ = State::Frame;
    return;
  }
  if (code_ == kStm32CmdGo) {
    if (check != frame_[4] || !readable) {
      out.push_back(kStm32Nack);
      return;
    }
    if (!Answer(Stm32SimStep::GoAddress, out)) return;
    startedAt_ = address;
    // The started application takes over the line: no byte leads out of this state, and from here
    // on only a configured echo still comes back.
    state_ = State::Running;
    return;
  }
  if (check != frame_[4] || !readable) {
    out.push_back(kStm32Nack);
    return;
  }
  if (!Answer(Stm32SimStep::Address, out)) return;
  readAddress_ = address;
  frame_.clear();
  state_ = State::Count;
}

void Stm32SimEngine::OnCount(uint8_t count, uint8_t complement, std::vector<uint8_t>& out) {
  // The count is sent less one, so 0x00 asks for 1 byte and 0xFF for 256.
  const size_t n = size_t{count} + 1;
  if (complement != (count ^ 0xFF) || !Readable(readAddress_, n)) {
    out.push_back(kStm32Nack);
    return;
  }
  if (!Answer(Stm32SimStep::Count, out)) return;
  // A short read is acknowledged as usual and then simply ends early, leaving the host to wait for
  // the missing bytes.
  const size_t sent =
      config_.faults.readStopsAfter ? std::min(n, *config_.faults.readStopsAfter) : n;
  for (size_t i = 0; i < sent; ++i)
    out.push_back(*MemoryByte(readAddress_ + static_cast<uint32_t>(i)));
}

// The range must lie inside a single memory; one that runs across the end of a region is refused
// even if another begins there.
bool Stm32SimEngine::Readable(uint32_t address, size_t count) const {
  if (InFlash(address, count)) return true;
  for (const Region& r : MemoryRegions(config_.productId))
    if (address >= r.start && address < r.end && count <= r.end - address) return true;
  return false;
}

std::optional<uint8_t> Stm32SimEngine::MemoryByte(uint32_t address) const {
  if (!Readable(address, 1)) return std::nullopt;
  if (InFlash(address, 1)) return flash_[address - flashStart_];
  // The flash size register: what the chip was made with, in KiB.
  if (const uint32_t at = Stm32FlashSizeAddress(config_.productId); at != 0 && address - at < 2) {
    const auto kib =
        config_.faults.sizeRegisterKiB.value_or(static_cast<uint16_t>(flash_.size() / 1024));
    // Low byte first: 128 KiB reads as 0x80, then 0x00.
    return static_cast<uint8_t>(address == at ? kib : kib >> 8);
  }
  return Stm32SimPatternByte(address);
}

namespace {

// Sends an answer whole, or in pieces of one to three bytes with a pause
// between them, as an adapter's latency timer hands them on.
bool SendReply(PtyBoard& board, const std::vector<uint8_t>& reply, bool trickle) {
  if (!trickle) return board.Send(reply.data(), reply.size());
  constexpr std::chrono::milliseconds kPiecePause{3};
  for (size_t at = 0; at < reply.size();) {
    const size_t piece = std::min<size_t>(reply.size() - at, 1 + at % 3);
    if (!board.Send(reply.data() + at, piece)) return false;
    at += piece;
    // No pause follows the last piece, so trickling adds delay only inside the reply.
    if (at < reply.size()) std::this_thread::sleep_for(kPiecePause);
  }
  return true;
}

}  // namespace

namespace {

// Sleeps in short steps; false when stop was set meanwhile (the chip is
// switched off in the middle of its work).
bool BusyUnlessStopped(std::chrono::milliseconds time, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    if (stop.load()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
  }
  return true;
}

}  // namespace

// Runs until stop is set, the board fails or a fault pulls the adapter. Receive returns after at
// most 100 ms on an idle line, which bounds how long a stop goes unnoticed there.
void ServeStm32Sim(PtyBoard& board, Stm32SimEngine& engine, const std::atomic<bool>& stop) {
  constexpr std::chrono::milliseconds kPoll{100};
  std::array<uint8_t, 512> buffer{};
  while (!stop.load()) {
    const long got = board.Receive(buffer.data(), buffer.size(), kPoll);
    if (got < 0) return;
    if (got == 0) continue;
    const std::vector<uint8_t> reply = engine.Feed(buffer.data(), static_cast<size_t>(got));
    const Stm32SimConfig& config = engine.config();
    // Must come after Feed, whose work it fetches, and before the next one, or the pauses of two
    // replies would run together.
    const Stm32SimEngine::Work work = engine.TakeWork();
    if (!reply.empty()) {
      // What the chip says before its slow work goes out first; the rest after it.
      const size_t at = std::min(work.at, reply.size());
      std::this_thread::sleep_for(config.lateAnswer);
      if (at > 0 &&
          !SendReply(board, {reply.begin(), reply.begin() + static_cast<long>(at)}, config.trickle))
        return;
      if (!BusyUnlessStopped(work.time, stop)) return;
      if (at < reply.size() &&
          !SendReply(board, {reply.begin() + static_cast<long>(at), reply.end()}, config.trickle))
        return;
    }
    // Tested after the reply has gone out, so that what the chip answered before the fault still
    // reaches the host.
    if (engine.unplugRequested()) {
      board.Unplug();
      return;
    }
  }
}

}  // namespace corvane::sim
