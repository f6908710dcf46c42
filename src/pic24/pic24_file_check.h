// What a PIC24F run makes of a file before it touches a chip: the ranges of the
// file it does not write, and the chips of the table the file is built for.
// Shared by the programming sequence and `corvane info`.
#pragma once

#include <cstdint>
#include <vector>

#include "image/firmware_image.h"
#include "pic24/pic24_device_table.h"
#include "report/report.h"

namespace corvane {

// Data EEPROM of the parts that have one (the KA parts of the table: 512 bytes,
// 256 words, at the top of user program space). EEPROM data are never written.
inline constexpr uint32_t kPic24EepromLow = 0x7FFE00;
inline constexpr uint32_t kPic24EepromHigh = 0x800000;

// User program memory ends here; configuration space (configuration memory,
// the device identifier) lies above it.
inline constexpr uint32_t kPic24UserSpaceEnd = 0x800000;

// The file's data from program address `from` on, in runs of consecutive bytes
// (first and last in program-memory addresses), split where the data EEPROM
// ends; the reason is "EEPROM данных" or "вне программной памяти". A chip with
// data EEPROM leaves out what lies from kPic24EepromLow on; the other parts,
// from kPic24UserSpaceEnd on (they refuse a file with data between their
// memory's end and there).
std::vector<SkippedRange> Pic24RangesNotWritten(const FirmwareImage& image, uint32_t from);

// The parts of the table whose configuration words the file holds where that
// part keeps them (at the top of its program memory, or in configuration memory
// for the KA parts) and whose memory holds the rest of the file, in table order.
std::vector<const Pic24DeviceEntry*> Pic24ChipsTheFileFits(const FirmwareImage& image);

// True for a part with data EEPROM.
constexpr bool Pic24HasDataEeprom(const Pic24DeviceEntry& entry) {
  return entry.configWords == 0;
}

}  // namespace corvane
