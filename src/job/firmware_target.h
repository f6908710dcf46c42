// What a HEX file is for, decided from its addresses alone; shared by the
// programming job and `corvane info`.
#pragma once

#include <cstdint>
#include <string>

#include "image/firmware_image.h"
#include "image/hex_reader.h"

namespace corvane {

enum class FirmwareTarget {
  Stm32Bootloader,   // data in the first kilobyte of STM32 flash
  Stm32Application,  // data in the next 127 KiB of STM32 flash
  Pic24,             // anything else
};

// The three reads of a run: how ReadHexFile is called for each.
struct HexReadMode {
  uint8_t addressDivisor;
  bool requireFullPieces;
};
inline constexpr HexReadMode kClassificationRead{1, false};  // byte addresses, any record length
inline constexpr HexReadMode kStm32Read{4, true};            // 32-bit word addresses
inline constexpr HexReadMode kPic24Read{2, true};            // program-memory addresses

// Byte-address ranges of STM32 flash, [from, to).
inline constexpr uint32_t kStm32BootloaderFrom = 0x08000000;
inline constexpr uint32_t kStm32BootloaderTo = 0x08000400;
inline constexpr uint32_t kStm32ApplicationFrom = 0x08000400;
inline constexpr uint32_t kStm32ApplicationTo = 0x08020000;

// Takes the image of the classification read. One piece in a range is enough,
// and the bootloader range wins over the application range.
FirmwareTarget ChooseFirmwareTarget(const FirmwareImage& classified);

// Reads `path` in `mode`; returns ReadHexFile's result.
ReadResult ReadHexFileAs(const std::string& path, FirmwareImage& image, HexReadMode mode);

// The user's words for a failed read: "Ошибка чтения файла" for READ_FAILED,
// "Неверный формат файла, строка %u" with the line for READ_BAD_FORMAT.
std::string ReadErrorText(ReadResult readResult, uint32_t lineNumber);

}  // namespace corvane
