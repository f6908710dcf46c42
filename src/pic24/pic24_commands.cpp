#include "pic24/pic24_commands.h"

#include <algorithm>
#include <cstring>

#include "pic24/pic24_device_table.h"

namespace corvane {
namespace {

bool IsReadCode(uint8_t command) {
  return command == 1 || command == 4 || command == 6;
}
bool IsWriteCode(uint8_t command) {
  return command == 2 || command == 5 || command == 7;
}

int CheckScale(uint8_t addressScale) {
  if (addressScale == 0) return Pic24CommandCode::NoScale;
  if (addressScale > 3) return Pic24CommandCode::ScaleTooLarge;
  return 0;
}

void PutHeader(uint8_t* out, uint8_t command, uint8_t count, uint32_t address) {
  out[0] = command;
  out[1] = count;
  out[2] = static_cast<uint8_t>(address);
  out[3] = static_cast<uint8_t>(address >> 8);
  out[4] = static_cast<uint8_t>(address >> 16);
}

}  // namespace

Pic24Device Pic24LookupDevice(uint16_t id) {
  Pic24Device device;
  device.id = id;
  for (const Pic24DeviceEntry& entry : Pic24DeviceTable) {
    if (entry.id != id) continue;
    device.name = std::string(entry.name);
    device.lastAddress = entry.lastAddress;
    device.configStart = entry.lastAddress + 1 - 2u * entry.configWords;
    device.kind = entry.configWords == 0 ? Pic24Kind::ConfigMemory : Pic24Kind::FlashConfig;
    break;
  }
  return device;
}

int Pic24BuildReadRequest(const Pic24Request& request, std::array<uint8_t, 5>& payload) {
  if (!IsReadCode(request.command)) return Pic24CommandCode::BadCode;
  if (const int bad = CheckScale(request.addressScale)) return bad;
  if (request.unitSize == 0) return Pic24CommandCode::PartialUnit;
  // The count travels in one byte: a count that does not fit is refused rather
  // than sent cut down to a different request.
  const unsigned units = request.byteCount / request.unitSize;
  if (units > 255) return Pic24CommandCode::TooManyUnits;
  PutHeader(payload.data(), request.command, static_cast<uint8_t>(units), request.address);
  return static_cast<int>(payload.size());
}

int Pic24BuildWriteRequest(const Pic24Request& request, const uint8_t* source,
                           std::vector<uint8_t>& payload) {
  if (!IsWriteCode(request.command)) return Pic24CommandCode::BadCode;
  if (const int bad = CheckScale(request.addressScale)) return bad;
  if (request.unitSize == 0) return Pic24CommandCode::PartialUnit;
  const unsigned units = request.byteCount / request.unitSize;
  // The source holds at most one block; a longer request would read past it.
  if (units > 255 || request.byteCount > kPic24MaxData) return Pic24CommandCode::TooManyUnits;
  if ((request.addressScale * request.address) % request.unitSize != 0)
    return Pic24CommandCode::Misaligned;
  if (request.byteCount % request.unitSize != 0) return Pic24CommandCode::PartialUnit;
  payload.resize(5 + request.byteCount);
  PutHeader(payload.data(), request.command, static_cast<uint8_t>(units), request.address);
  if (request.byteCount > 0) std::memcpy(payload.data() + 5, source, request.byteCount);
  return static_cast<int>(payload.size());
}

std::array<uint8_t, 5> Pic24EraseRequest(uint8_t blockCount, uint32_t address) {
  std::array<uint8_t, 5> payload{};
  PutHeader(payload.data(), CMD_ERASE, blockCount, address);
  return payload;
}

uint8_t Pic24EraseBlockCount(uint32_t current, uint32_t end, uint32_t blockSize) {
  if (blockSize == 0) return 0;
  const uint32_t blocks = (2 * (end - current) + 2) / blockSize;
  return static_cast<uint8_t>(std::min<uint32_t>(blocks, 255));
}

bool Pic24ReplyAnswers(const uint8_t* header, bool headerRequired, const uint8_t* body, int count) {
  // count includes the checksum byte.
  if (count < 2 || body[0] != header[0]) return false;
  if (count - 1 < 5) return !headerRequired;
  return std::equal(header + 1, header + 5, body + 1);
}

int Pic24ReadMemory(Pic24Link& link, const Pic24Request& request, uint8_t* destination) {
  std::array<uint8_t, 5> payload{};
  const int built = Pic24BuildReadRequest(request, payload);
  if (built < 0) return built;
  uint8_t reply[kPic24ReadReplyCapacity];
  const int n = link.Transact(payload.data(), static_cast<uint16_t>(payload.size()), reply,
                              kPic24ReadReplyCapacity, request.attempts,
                              [&payload](const uint8_t* body, int count) {
                                return Pic24ReplyAnswers(payload.data(), true, body, count);
                              });
  if (n < 0) return n;
  if (n <= kPic24ReadHeader + 1) return 0;
  const int data = n - kPic24ReadHeader - 1;
  std::memcpy(destination, reply + kPic24ReadHeader, static_cast<size_t>(data));
  return data;
}

int Pic24WriteMemory(Pic24Link& link, const Pic24Request& request, const uint8_t* source) {
  std::vector<uint8_t> payload;
  const int built = Pic24BuildWriteRequest(request, source, payload);
  if (built < 0) return built;
  uint8_t reply[kPic24WriteReplyCapacity];
  const int n = link.Transact(payload.data(), static_cast<uint16_t>(payload.size()), reply,
                              kPic24WriteReplyCapacity, request.attempts,
                              [&payload](const uint8_t* body, int count) {
                                return Pic24ReplyAnswers(payload.data(), false, body, count);
                              });
  if (n < 0) return n;
  return request.byteCount;
}

Pic24Result Pic24Erase(Pic24Link& link, uint32_t start, uint32_t end, uint32_t blockSize,
                       const Pic24Progress& progress, const Pic24StopCheck& stop) {
  // The bootloader erases whole blocks only: a range whose tail is less than a
  // block could not be erased as asked, and must not be reported as erased.
  if (blockSize == 0 || blockSize % 2 != 0 || end < start ||
      (2 * (uint64_t{end} - start + 1)) % blockSize != 0) {
    return Pic24Result::BadRange;
  }
  const uint32_t span = end - start;
  uint32_t current = start;
  while (current <= end) {
    if (progress) progress(current - start, span);
    if (stop && stop()) return Pic24Result::Aborted;
    const uint8_t blocks = Pic24EraseBlockCount(current, end, blockSize);
    const std::array<uint8_t, 5> request = Pic24EraseRequest(blocks, current);
    uint8_t reply[kPic24WriteReplyCapacity];
    if (link.Transact(request.data(), static_cast<uint16_t>(request.size()), reply,
                      kPic24WriteReplyCapacity, kPic24EraseAttempts,
                      [&request](const uint8_t* body, int count) {
                        return Pic24ReplyAnswers(request.data(), false, body, count);
                      }) < 0) {
      // An exchange given up because a stop was asked is a stop, not a lost link.
      return stop && stop() ? Pic24Result::Aborted : Pic24Result::NoLink;
    }
    const uint32_t next = current + blocks * blockSize / 2;
    if (next < current) break;  // the range ran to the top of the address space
    current = next;
  }
  if (progress) progress(span, span);
  if (stop && stop()) return Pic24Result::Aborted;
  return Pic24Result::Ok;
}

bool Pic24ReadDeviceId(Pic24Link& link, Pic24Device& device) {
  const Pic24Request request{.command = CMD_READ_PROGRAM,
                             .byteCount = 4,
                             .address = kPic24DeviceIdAddress,
                             .unitSize = 4,
                             .addressScale = 2,
                             .attempts = 2};
  uint8_t data[kPic24MaxData] = {};
  const int n = Pic24ReadMemory(link, request, data);
  if (n <= 0) return false;
  const uint16_t id = static_cast<uint16_t>(data[0] + 256 * (n > 1 ? data[1] : 0));
  device = Pic24LookupDevice(id);
  return true;
}

}  // namespace corvane
