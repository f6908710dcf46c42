#include "stm32/stm32_commands.h"

#include "stm32/stm32_link.h"

namespace corvane {
namespace {

// Reads one byte of a reply. 1 with the byte, 0 on silence, -1 on a failed read.
int ReadByte(uint8_t& byte) {
  const int32_t got = Stm32Read(&byte, 1);
  if (got < 0) return STM32_LINK_FAILED;
  return got == 1 ? STM32_ACCEPTED : STM32_REFUSED;
}

template <size_t N>
int SendFrame(const std::array<uint8_t, N>& frame) {
  if (!Stm32Write(frame.data(), frame.size())) return STM32_LINK_FAILED;
  return Stm32ReadAck();
}

int Synchronise() {
  for (int attempt = 0; attempt < kStm32SyncAttempts; ++attempt) {
    if (!Stm32Write(&kStm32Sync, 1)) return STM32_LINK_FAILED;
    uint8_t answer = 0;
    const int r = ReadByte(answer);
    if (r < 0) return r;
    if (r == 0) continue;  // nothing within the read time-out: try again
    // A NACK means the chip took an earlier sync byte already and refused this
    // one as a command: the conversation is open either way.
    return (answer == kStm32Ack || answer == kStm32Nack) ? STM32_ACCEPTED : STM32_REFUSED;
  }
  return STM32_REFUSED;
}

int Get(Stm32BootInfo& info) {
  int r = Stm32SendCommand(kStm32CmdGet);
  if (r != STM32_ACCEPTED) return r;
  uint8_t count = 0;
  if ((r = ReadByte(count)) != STM32_ACCEPTED) return r;
  if (count == 0) return STM32_REFUSED;
  if ((r = ReadByte(info.version)) != STM32_ACCEPTED) return r;
  for (int i = 0; i < count; ++i) {
    uint8_t code = 0;
    if ((r = ReadByte(code)) != STM32_ACCEPTED) return r;
    info.supportedCommands.Add(code);
  }
  return Stm32ReadAck();
}

int GetVersion(Stm32BootInfo& info) {
  int r = Stm32SendCommand(kStm32CmdGetVersion);
  if (r != STM32_ACCEPTED) return r;
  if ((r = ReadByte(info.version)) != STM32_ACCEPTED) return r;
  if ((r = ReadByte(info.optionByte1)) != STM32_ACCEPTED) return r;
  if ((r = ReadByte(info.optionByte2)) != STM32_ACCEPTED) return r;
  return Stm32ReadAck();
}

int GetId(Stm32BootInfo& info) {
  int r = Stm32SendCommand(kStm32CmdGetId);
  if (r != STM32_ACCEPTED) return r;
  uint8_t count = 0, high = 0, low = 0;
  if ((r = ReadByte(count)) != STM32_ACCEPTED) return r;
  if (count != 1) return STM32_REFUSED;  // only two-byte product IDs are known
  if ((r = ReadByte(high)) != STM32_ACCEPTED) return r;
  if ((r = ReadByte(low)) != STM32_ACCEPTED) return r;
  if ((r = Stm32ReadAck()) != STM32_ACCEPTED) return r;
  info.productId = static_cast<uint16_t>(high << 8 | low);
  return STM32_ACCEPTED;
}

}  // namespace

int Stm32ReadAck() {
  uint8_t byte = 0;
  const int r = ReadByte(byte);
  if (r != STM32_ACCEPTED) return r;
  return byte == kStm32Ack ? STM32_ACCEPTED : STM32_REFUSED;
}

int Stm32SendCommand(uint8_t code) {
  return SendFrame(Stm32CommandFrame(code));
}

int Stm32SendAddress(uint32_t address) {
  return SendFrame(Stm32AddressFrame(address));
}

int Stm32Identify(Stm32BootInfo& info, const Stm32Family*& family) {
  info = Stm32BootInfo{};
  family = nullptr;
  int r = Synchronise();
  if (r != STM32_ACCEPTED) return r;
  if ((r = Get(info)) != STM32_ACCEPTED) return r;
  if (info.supportedCommands.Has(kStm32CmdGetVersion) && (r = GetVersion(info)) != STM32_ACCEPTED)
    return r;
  if (info.supportedCommands.Has(kStm32CmdGetId)) {
    if ((r = GetId(info)) != STM32_ACCEPTED) return r;
    family = Stm32FindFamily(info.productId);
  }
  return STM32_ACCEPTED;
}

int32_t Stm32ReadMemory(uint32_t address, uint8_t* buffer, size_t count) {
  if (count == 0) return 0;
  if (count > kStm32MaxReadCount) return STM32_REFUSED;  // the count frame cannot carry it
  int r = Stm32SendCommand(kStm32CmdReadMemory);
  if (r != STM32_ACCEPTED) return r;
  if ((r = Stm32SendAddress(address)) != STM32_ACCEPTED) return r;
  if ((r = Stm32SendCommand(static_cast<uint8_t>(count - 1))) != STM32_ACCEPTED) return r;
  return Stm32Read(buffer, count);
}

}  // namespace corvane
