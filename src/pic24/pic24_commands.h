// The PIC24F bootloader's commands on program memory: read, write and erase,
// and the identification of the chip. Addresses are program-memory addresses
// (one address step is two image bytes); data bytes travel in image order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pic24/pic24_link.h"
#include "report/programming_job.h"

namespace corvane {

inline constexpr uint8_t CMD_READ_PROGRAM = 1;
inline constexpr uint8_t CMD_WRITE_PROGRAM = 2;
inline constexpr uint8_t CMD_ERASE = 3;

// Command results (negative), beside the link's, which pass through unchanged.
inline constexpr int CMD_BAD_CODE = -6;
inline constexpr int CMD_TOO_MANY_UNITS = -8;
inline constexpr int CMD_MISALIGNED = -9;
inline constexpr int CMD_NO_SCALE = -10;
inline constexpr int CMD_SCALE_TOO_LARGE = -11;
inline constexpr int CMD_PARTIAL_UNIT = -13;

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

enum Pic24Result : int {
  RESULT_OK = 0,
  RESULT_NO_LINK = 1,
  RESULT_NO_DATA = 2,
  RESULT_MISMATCH = 3,
  RESULT_ABORTED = 4,
};

inline constexpr uint8_t KIND_UNLISTED = 0;
inline constexpr uint8_t KIND_CONFIG_MEMORY = 1;  // configuration in a memory of its own
inline constexpr uint8_t KIND_FLASH_CONFIG = 2;   // configuration words atop program memory

struct Pic24Device {
  uint16_t id = 0;
  std::string name;
  uint32_t configStart = 0;
  uint32_t lastAddress = 0;
  uint8_t kind = KIND_UNLISTED;
};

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

// Reads request.byteCount bytes into destination (room for 256). Returns the data
// bytes received or a negative code.
int Pic24ReadMemory(SerialPort& port, const Pic24Request& request, uint8_t* destination);
// Writes request.byteCount bytes from source. Returns byteCount or a negative code.
int Pic24WriteMemory(SerialPort& port, const Pic24Request& request, const uint8_t* source);
// Erases start to end inclusive in blocks of blockSize image bytes, with progress
// to the job's page and its stopCheck honoured. RESULT_OK, RESULT_NO_LINK or
// RESULT_ABORTED.
Pic24Result Pic24Erase(SerialPort& port, const ProgrammingJob& job, uint32_t start, uint32_t end,
                       uint32_t blockSize);
// Reads the identifier and looks it up; false when the read fails.
bool Pic24ReadDeviceId(SerialPort& port, Pic24Device& device);

}  // namespace corvane
