#include "stm32/stm32_commands.h"

#include <array>
#include <thread>

namespace corvane {
namespace {

constexpr Stm32Result Accepted = Stm32Result::Accepted;
constexpr Stm32Result Refused = Stm32Result::Refused;
constexpr Stm32Result LinkFailed = Stm32Result::LinkFailed;

// Reads one byte of a reply: Accepted with the byte, Refused on silence.
Stm32Result ReadByte(Stm32Link& link, uint8_t& byte) {
  const int32_t got = link.Read(&byte, 1);
  if (got < 0) return LinkFailed;
  return got == 1 ? Accepted : Refused;
}

Stm32Result AckFrom(int32_t got, uint8_t byte) {
  if (got < 0) return LinkFailed;
  return got == 1 && byte == kStm32Ack ? Accepted : Refused;
}

Stm32Result SendBytes(Stm32Link& link, const uint8_t* bytes, size_t count) {
  if (!link.Write(bytes, count)) return LinkFailed;
  return Stm32ReadAck(link);
}

template <size_t N>
Stm32Result SendFrame(Stm32Link& link, const std::array<uint8_t, N>& frame) {
  return SendBytes(link, frame.data(), frame.size());
}

// Waits for the ACK of slow work.
Stm32Result ReadSlowAck(Stm32Link& link, std::chrono::milliseconds timeout,
                        const Stm32WaitTick& tick = {}) {
  uint8_t answer = 0;
  const int32_t got = link.ReadWithin(&answer, 1, timeout, tick);
  return AckFrom(got, answer);
}

// The first frame of a command, after dropping what is waiting. notes (when
// given) learns whether anything was, and whether the chip refused the code.
Stm32Result BeginCommand(Stm32Link& link, uint8_t code, Stm32Notes* notes = nullptr,
                         std::chrono::milliseconds ackTimeout = kStm32ReadTimeout,
                         const Stm32WaitTick& tick = {}) {
  const long dropped = link.Drain();
  if (dropped < 0) return LinkFailed;
  if (notes != nullptr) notes->strayBefore = notes->strayBefore || dropped > 0;
  const auto frame = Stm32CommandFrame(code);
  if (!link.Write(frame.data(), frame.size())) return LinkFailed;
  uint8_t answer = 0;
  const int32_t got = link.ReadWithin(&answer, 1, ackTimeout, tick);
  if (notes != nullptr) notes->commandRefused = got == 1 && answer == kStm32Nack;
  return AckFrom(got, answer);
}

// An answer read whole is the exchange's only if nothing follows it.
Stm32Result EndOfAnswer(Stm32Link& link) {
  const long more = link.Waiting();
  if (more < 0) return LinkFailed;
  return more == 0 ? Accepted : Refused;
}

// Makes an asking exchange again while its answer comes with bytes more than
// it has. once() is one exchange, which begins by dropping what is waiting.
template <typename Exchange>
Stm32Result Asked(Stm32Link& link, Exchange once) {
  for (int attempt = 0; attempt < kStm32ExchangeAttempts; ++attempt) {
    const Stm32Result r = once();
    if (r != Accepted) return r;
    const Stm32Result end = EndOfAnswer(link);
    if (end != Refused) return end;
  }
  return Refused;
}

// Reads the answer to a sync byte within wait: the byte, or nothing on silence.
// The sync byte itself coming back is no chip's answer but the echo of a
// half-duplex line: the link drops echoes from then on, and the answer follows.
// Sync bytes sent before the echo was known still have theirs on the way.
Stm32Result SyncAnswer(Stm32Link& link, std::chrono::milliseconds wait, uint8_t& answer) {
  int32_t got = link.ReadWithin(&answer, 1, wait);
  while (got == 1 && answer == kStm32Sync) {
    link.SetEchoes(true);
    got = link.ReadWithin(&answer, 1, wait);
  }
  if (got < 0) return LinkFailed;
  return got == 1 ? Accepted : Refused;
}

Stm32Result SendSync(Stm32Link& link) {
  return link.Write(&kStm32Sync, 1) ? Accepted : LinkFailed;
}

// The chip ACKed a sync byte after a second one had gone out: either it
// answered the first late and now holds the second as half a command, or it
// heard only the second. One more sync byte is refused in the first case; in
// the second it becomes half a command itself, and the next one is refused.
Stm32Result SettleAfterLateAck(Stm32Link& link) {
  for (int i = 0; i < 2; ++i) {
    if (SendSync(link) != Accepted) return LinkFailed;
    uint8_t answer = 0;
    const Stm32Result r = SyncAnswer(link, kStm32ReadTimeout, answer);
    if (r == LinkFailed) return r;
    if (r == Accepted) return answer == kStm32Nack ? Accepted : Refused;
  }
  return Refused;
}

// Opens the conversation. A chip answers the sync byte with ACK once it has
// measured the baud rate; one that is already listening takes it as the first
// byte of a command and refuses the second sync byte, or refuses at once when
// it was in the middle of a command. Either way it listens for commands after.
Stm32Result Synchronise(Stm32Link& link) {
  if (link.Drain() < 0) return LinkFailed;
  for (int attempt = 0; attempt < kStm32SyncAttempts; ++attempt) {
    if (SendSync(link) != Accepted) return LinkFailed;
    uint8_t answer = 0;
    Stm32Result r = SyncAnswer(link, kStm32SyncAnswerWait, answer);
    if (r == LinkFailed) return r;
    if (r == Accepted) return answer == kStm32Ack || answer == kStm32Nack ? Accepted : Refused;
    // Silence: a listening chip holds the byte as half a command.
    if (SendSync(link) != Accepted) return LinkFailed;
    r = SyncAnswer(link, kStm32ReadTimeout - kStm32SyncAnswerWait, answer);
    if (r == LinkFailed) return r;
    if (r == Refused) continue;  // nothing within the read time-out: try again
    if (answer == kStm32Nack) return Accepted;
    return answer == kStm32Ack ? SettleAfterLateAck(link) : Refused;
  }
  return Refused;
}

Stm32Result Get(Stm32Link& link, Stm32BootInfo& info) {
  info.supportedCommands = {};
  Stm32Result r = BeginCommand(link, kStm32CmdGet);
  if (r != Accepted) return r;
  uint8_t count = 0;
  if ((r = ReadByte(link, count)) != Accepted) return r;
  if (count == 0) return Refused;
  if ((r = ReadByte(link, info.version)) != Accepted) return r;
  for (int i = 0; i < count; ++i) {
    uint8_t code = 0;
    if ((r = ReadByte(link, code)) != Accepted) return r;
    info.supportedCommands.Add(code);
  }
  return Stm32ReadAck(link);
}

Stm32Result GetVersion(Stm32Link& link, Stm32BootInfo& info) {
  Stm32Result r = BeginCommand(link, kStm32CmdGetVersion);
  if (r != Accepted) return r;
  if ((r = ReadByte(link, info.version)) != Accepted) return r;
  if ((r = ReadByte(link, info.optionByte1)) != Accepted) return r;
  if ((r = ReadByte(link, info.optionByte2)) != Accepted) return r;
  return Stm32ReadAck(link);
}

Stm32Result GetId(Stm32Link& link, Stm32BootInfo& info) {
  Stm32Result r = BeginCommand(link, kStm32CmdGetId);
  if (r != Accepted) return r;
  uint8_t count = 0, high = 0, low = 0;
  if ((r = ReadByte(link, count)) != Accepted) return r;
  if (count != 1) return Refused;  // only two-byte product IDs are known
  if ((r = ReadByte(link, high)) != Accepted) return r;
  if ((r = ReadByte(link, low)) != Accepted) return r;
  if ((r = Stm32ReadAck(link)) != Accepted) return r;
  info.productId = static_cast<uint16_t>(high << 8 | low);
  return Accepted;
}

// One Read Memory exchange: the number of data bytes, 0 or -1.
int32_t ReadMemoryOnce(Stm32Link& link, uint32_t address, uint8_t* buffer, size_t count,
                       Stm32Notes* notes) {
  Stm32Result r = BeginCommand(link, kStm32CmdReadMemory, notes);
  if (r == Accepted) r = Stm32SendAddress(link, address);
  if (r == Accepted) r = Stm32SendCommand(link, static_cast<uint8_t>(count - 1));
  if (r != Accepted) return static_cast<int32_t>(r);
  return link.Read(buffer, count);
}

}  // namespace

Stm32Result Stm32ReadAck(Stm32Link& link) {
  uint8_t byte = 0;
  const int32_t got = link.Read(&byte, 1);
  return AckFrom(got, byte);
}

Stm32Result Stm32SendCommand(Stm32Link& link, uint8_t code) {
  return SendFrame(link, Stm32CommandFrame(code));
}

Stm32Result Stm32SendAddress(Stm32Link& link, uint32_t address) {
  return SendFrame(link, Stm32AddressFrame(address));
}

Stm32Result Stm32Identify(Stm32Link& link, Stm32BootInfo& info, const Stm32Family*& family) {
  info = Stm32BootInfo{};
  family = nullptr;
  Stm32Result r = Synchronise(link);
  if (r != Accepted) return r;
  if ((r = Asked(link, [&] { return Get(link, info); })) != Accepted) return r;
  if (info.supportedCommands.Has(kStm32CmdGetVersion) &&
      (r = Asked(link, [&] { return GetVersion(link, info); })) != Accepted)
    return r;
  if (info.supportedCommands.Has(kStm32CmdGetId)) {
    if ((r = Asked(link, [&] { return GetId(link, info); })) != Accepted) return r;
    family = Stm32FindFamily(info.productId);
  }
  return Accepted;
}

int32_t Stm32ReadMemory(Stm32Link& link, uint32_t address, uint8_t* buffer, size_t count,
                        Stm32Notes* notes) {
  if (notes != nullptr) *notes = {};
  if (count == 0) return 0;
  if (count > kStm32MaxReadCount) return 0;  // the count frame cannot carry it
  for (int attempt = 0; attempt < kStm32ExchangeAttempts; ++attempt) {
    // Only bytes waiting before the first attempt tell of an earlier exchange.
    Stm32Notes seen;
    const int32_t got = ReadMemoryOnce(link, address, buffer, count, &seen);
    if (notes != nullptr) {
      notes->commandRefused = seen.commandRefused;
      if (attempt == 0) notes->strayBefore = seen.strayBefore;
    }
    if (got < static_cast<int32_t>(count)) return got;
    const Stm32Result end = EndOfAnswer(link);
    if (end == LinkFailed) return -1;
    if (end == Accepted) return got;
  }
  return 0;
}

Stm32Result Stm32WriteMemory(Stm32Link& link, uint32_t address, const uint8_t* bytes, size_t count,
                             Stm32Notes* notes) {
  if (notes != nullptr) *notes = {};
  if (count == 0 || count > kStm32MaxWriteCount || count % 4 != 0 || address % 4 != 0)
    return Refused;
  Stm32Result r = BeginCommand(link, kStm32CmdWriteMemory, notes);
  if (r != Accepted) return r;
  if ((r = Stm32SendAddress(link, address)) != Accepted) return r;
  std::array<uint8_t, kStm32MaxWriteCount + 2> frame{};
  frame[0] = static_cast<uint8_t>(count - 1);
  uint8_t check = frame[0];
  for (size_t i = 0; i < count; ++i) {
    frame[1 + i] = bytes[i];
    check ^= bytes[i];
  }
  frame[1 + count] = check;
  if (!link.Write(frame.data(), count + 2)) return LinkFailed;
  // A write is not made again: flash that holds the data takes no second write.
  if ((r = ReadSlowAck(link, kStm32WriteAckTimeout)) != Accepted) return r;
  return EndOfAnswer(link);
}

Stm32Result Stm32ErasePages(Stm32Link& link, bool extended, const std::vector<uint16_t>& pages,
                            std::chrono::milliseconds ackTimeout, const Stm32WaitTick& tick) {
  if (pages.empty() || pages.size() > kStm32MaxErasePages) return Refused;
  if (!extended)
    for (uint16_t page : pages)
      if (page > 0xFF) return Refused;
  Stm32Result r = BeginCommand(link, extended ? kStm32CmdExtendedErase : kStm32CmdErase);
  if (r != Accepted) return r;
  std::vector<uint8_t> frame;
  const auto n = static_cast<uint16_t>(pages.size() - 1);
  if (extended) frame.push_back(static_cast<uint8_t>(n >> 8));
  frame.push_back(static_cast<uint8_t>(n));
  for (uint16_t page : pages) {
    if (extended) frame.push_back(static_cast<uint8_t>(page >> 8));
    frame.push_back(static_cast<uint8_t>(page));
  }
  uint8_t check = 0;
  for (uint8_t byte : frame)
    check ^= byte;
  frame.push_back(check);
  if (!link.Write(frame.data(), frame.size())) return LinkFailed;
  if ((r = ReadSlowAck(link, ackTimeout, tick)) != Accepted) return r;
  return EndOfAnswer(link);
}

Stm32Result Stm32MassErase(Stm32Link& link, bool extended, const Stm32WaitTick& tick) {
  Stm32Result r = BeginCommand(link, extended ? kStm32CmdExtendedErase : kStm32CmdErase);
  if (r != Accepted) return r;
  const std::array<uint8_t, 3> special =
      extended ? std::array<uint8_t, 3>{0xFF, 0xFF, 0x00} : std::array<uint8_t, 3>{0xFF, 0x00, 0};
  if (!link.Write(special.data(), extended ? 3 : 2)) return LinkFailed;
  if ((r = ReadSlowAck(link, kStm32MassEraseTimeout, tick)) != Accepted) return r;
  return EndOfAnswer(link);
}

Stm32Result Stm32Go(Stm32Link& link, uint32_t address) {
  const Stm32Result r = BeginCommand(link, kStm32CmdGo);
  if (r != Accepted) return r;
  return Stm32SendAddress(link, address);
}

Stm32Result Stm32Unprotect(Stm32Link& link, uint8_t code, const Stm32WaitTick& tick) {
  // Readout Unprotect answers its second ACK only once the flash is erased; a
  // chip may even keep the first until then.
  Stm32Result r = BeginCommand(link, code, nullptr, kStm32MassEraseTimeout, tick);
  if (r != Accepted) return r;
  if ((r = ReadSlowAck(link, kStm32MassEraseTimeout, tick)) != Accepted) return r;
  std::this_thread::sleep_for(kStm32ResetPause);
  return Synchronise(link);
}

}  // namespace corvane
