// The PIC24F bootloader's commands on program memory: read, write and erase,
// and the identification of the chip. Addresses are program-memory addresses
// (one address step is two image bytes); data bytes travel in image order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pic24/pic24_link.h"

namespace corvane {

inline constexpr uint8_t CMD_READ_PROGRAM = 1;
inline constexpr uint8_t CMD_WRITE_PROGRAM = 2;
inline constexpr uint8_t CMD_ERASE = 3;

// Command results (negative), beside the link's, which pass through unchanged.
struct Pic24CommandCode {
  static constexpr int BadCode = -6;
  static constexpr int TooManyUnits = -8;
  static constexpr int Misaligned = -9;
  static constexpr int NoScale = -10;
  static constexpr int ScaleTooLarge = -11;
  static constexpr int PartialUnit = -13;
};

inline constexpr uint16_t kPic24ReadReplyCapacity = 262;  // 5 header bytes, 256 data, checksum
inline constexpr uint16_t kPic24WriteReplyCapacity = 261;
inline constexpr uint16_t kPic24ReadHeader = 5;
inline constexpr uint16_t kPic24MaxData = 256;
inline constexpr uint16_t kPic24EraseAttempts = 5;
inline constexpr uint32_t kPic24DeviceIdAddress = 0xFF0000;

struct Pic24Request {
  uint8_t command = CMD_READ_PROGRAM;
  uint16_t byteCount = 0;
  uint32_t address = 0;      // bits 0 to 23 are sent
  uint16_t unitSize = 4;     // bytes per counted unit
  uint8_t addressScale = 2;  // image bytes per address step
  uint16_t attempts = 2;
};

enum class Pic24Result : int {
  Ok = 0,
  NoLink = 1,
  NoData = 2,
  Mismatch = 3,
  Aborted = 4,
  BadRange = 5,  // an erase range that does not end on a block boundary
};

enum class Pic24Kind : uint8_t {
  Unlisted = 0,
  ConfigMemory = 1,  // configuration in a memory of its own
  FlashConfig = 2,   // configuration words atop program memory
};

struct Pic24Device {
  uint16_t id = 0;
  std::string name;
  uint32_t configStart = 0;
  uint32_t lastAddress = 0;
  Pic24Kind kind = Pic24Kind::Unlisted;
};

// Progress of a long command (done of total).
using Pic24Progress = std::function<void(uint32_t done, uint32_t total)>;

// Pure parts: the device a table row describes, and the payloads of the commands.
Pic24Device Pic24LookupDevice(uint16_t id);
// The 5-byte header of a read or write (command, unit count, 24-bit address);
// a negative command result when the request is not one the operation accepts.
int Pic24BuildReadRequest(const Pic24Request& request, std::array<uint8_t, 5>& payload);
int Pic24BuildWriteRequest(const Pic24Request& request, const uint8_t* source,
                           std::vector<uint8_t>& payload);
std::array<uint8_t, 5> Pic24EraseRequest(uint8_t blockCount, uint32_t address);
// Whole blocks left from current to end inclusive, at most 255 (one request).
uint8_t Pic24EraseBlockCount(uint32_t current, uint32_t end, uint32_t blockSize);

// Whether a reply body answers this request: the bootloader echoes the command,
// and the unit count and address where it sends the header back (reads always).
bool Pic24ReplyAnswers(const uint8_t* header, bool headerRequired, const uint8_t* body, int count);

// Reads request.byteCount bytes into destination (room for 256). Returns the data
// bytes received or a negative code.
int Pic24ReadMemory(Pic24Link& link, const Pic24Request& request, uint8_t* destination);
// Writes request.byteCount bytes from source. Returns byteCount or a negative code.
int Pic24WriteMemory(Pic24Link& link, const Pic24Request& request, const uint8_t* source);
// Erases start to end inclusive in blocks of blockSize image bytes, reporting
// progress and asking stop before each request. The range must end on a block
// boundary (Pic24Result::BadRange otherwise, before anything is sent). Ok,
// NoLink, Aborted or BadRange.
Pic24Result Pic24Erase(Pic24Link& link, uint32_t start, uint32_t end, uint32_t blockSize,
                       const Pic24Progress& progress, const Pic24StopCheck& stop);
// Reads the identifier and looks it up; false when the read fails.
bool Pic24ReadDeviceId(Pic24Link& link, Pic24Device& device);

}  // namespace corvane
