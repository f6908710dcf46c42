#include "stm32/stm32_commands.h"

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

// Sends the command frame; commandRefused tells a NACK to the frame itself.
Stm32Result SendCommandNoting(Stm32Link& link, uint8_t code, bool* commandRefused) {
  const auto frame = Stm32CommandFrame(code);
  if (!link.Write(frame.data(), frame.size())) return LinkFailed;
  uint8_t answer = 0;
  const int32_t got = link.Read(&answer, 1);
  if (commandRefused != nullptr) *commandRefused = got == 1 && answer == kStm32Nack;
  return AckFrom(got, answer);
}

Stm32Result Synchronise(Stm32Link& link) {
  for (int attempt = 0; attempt < kStm32SyncAttempts; ++attempt) {
    if (!link.Write(&kStm32Sync, 1)) return LinkFailed;
    uint8_t answer = 0;
    const Stm32Result r = ReadByte(link, answer);
    if (r == LinkFailed) return r;
    if (r == Refused) continue;  // nothing within the read time-out: try again
    // A NACK means the chip took an earlier sync byte already and refused this
    // one as a command: the conversation is open either way.
    return (answer == kStm32Ack || answer == kStm32Nack) ? Accepted : Refused;
  }
  return Refused;
}

Stm32Result Get(Stm32Link& link, Stm32BootInfo& info) {
  Stm32Result r = Stm32SendCommand(link, kStm32CmdGet);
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
  Stm32Result r = Stm32SendCommand(link, kStm32CmdGetVersion);
  if (r != Accepted) return r;
  if ((r = ReadByte(link, info.version)) != Accepted) return r;
  if ((r = ReadByte(link, info.optionByte1)) != Accepted) return r;
  if ((r = ReadByte(link, info.optionByte2)) != Accepted) return r;
  return Stm32ReadAck(link);
}

Stm32Result GetId(Stm32Link& link, Stm32BootInfo& info) {
  Stm32Result r = Stm32SendCommand(link, kStm32CmdGetId);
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

// Waits for the ACK of slow work.
Stm32Result ReadSlowAck(Stm32Link& link, std::chrono::milliseconds timeout) {
  uint8_t answer = 0;
  const int32_t got = link.ReadSlow(&answer, 1, timeout);
  return AckFrom(got, answer);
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
  if ((r = Get(link, info)) != Accepted) return r;
  if (info.supportedCommands.Has(kStm32CmdGetVersion) && (r = GetVersion(link, info)) != Accepted)
    return r;
  if (info.supportedCommands.Has(kStm32CmdGetId)) {
    if ((r = GetId(link, info)) != Accepted) return r;
    family = Stm32FindFamily(info.productId);
  }
  return Accepted;
}

int32_t Stm32ReadMemory(Stm32Link& link, uint32_t address, uint8_t* buffer, size_t count,
                        bool* commandRefused) {
  if (commandRefused != nullptr) *commandRefused = false;
  if (count == 0) return 0;
  if (count > kStm32MaxReadCount) return 0;  // the count frame cannot carry it
  Stm32Result r = SendCommandNoting(link, kStm32CmdReadMemory, commandRefused);
  if (r == Accepted) r = Stm32SendAddress(link, address);
  if (r == Accepted) r = Stm32SendCommand(link, static_cast<uint8_t>(count - 1));
  if (r != Accepted) return static_cast<int32_t>(r);
  return link.Read(buffer, count);
}

Stm32Result Stm32WriteMemory(Stm32Link& link, uint32_t address, const uint8_t* bytes, size_t count,
                             bool* commandRefused) {
  if (commandRefused != nullptr) *commandRefused = false;
  if (count == 0 || count > kStm32MaxWriteCount || count % 4 != 0 || address % 4 != 0)
    return Refused;
  Stm32Result r = SendCommandNoting(link, kStm32CmdWriteMemory, commandRefused);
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
  return ReadSlowAck(link, kStm32WriteAckTimeout);
}

Stm32Result Stm32ErasePages(Stm32Link& link, bool extended, const std::vector<uint16_t>& pages,
                            std::chrono::milliseconds ackTimeout) {
  if (pages.empty() || pages.size() > kStm32MaxErasePages) return Refused;
  if (!extended)
    for (uint16_t page : pages)
      if (page > 0xFF) return Refused;
  Stm32Result r = Stm32SendCommand(link, extended ? kStm32CmdExtendedErase : kStm32CmdErase);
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
  return ReadSlowAck(link, ackTimeout);
}

Stm32Result Stm32MassErase(Stm32Link& link, bool extended) {
  Stm32Result r = Stm32SendCommand(link, extended ? kStm32CmdExtendedErase : kStm32CmdErase);
  if (r != Accepted) return r;
  const std::array<uint8_t, 3> special =
      extended ? std::array<uint8_t, 3>{0xFF, 0xFF, 0x00} : std::array<uint8_t, 3>{0xFF, 0x00, 0};
  if (!link.Write(special.data(), extended ? 3 : 2)) return LinkFailed;
  return ReadSlowAck(link, kStm32MassEraseTimeout);
}

Stm32Result Stm32Go(Stm32Link& link, uint32_t address) {
  const Stm32Result r = Stm32SendCommand(link, kStm32CmdGo);
  if (r != Accepted) return r;
  return Stm32SendAddress(link, address);
}

Stm32Result Stm32Unprotect(Stm32Link& link, uint8_t code) {
  Stm32Result r = Stm32SendCommand(link, code);
  if (r != Accepted) return r;
  // Readout Unprotect answers its second ACK only once the flash is erased.
  if ((r = ReadSlowAck(link, kStm32MassEraseTimeout)) != Accepted) return r;
  std::this_thread::sleep_for(kStm32ResetPause);
  return Synchronise(link);
}

}  // namespace corvane
