// What a HEX file is for, decided from its addresses alone; shared by the
// programming job and `corvane info`, so that both read a file alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/firmware_image.h"
#include "image/hex_reader.h"

namespace corvane {

enum class FirmwareTarget {
  Stm32Bootloader,   // data in the first kilobyte of STM32 flash
  Stm32Application,  // data elsewhere in STM32 flash or system memory
  Pic24,             // anything else
};

// Byte-address ranges, [from, to): the first kilobyte of STM32 flash, the part
// of the address space where STM32 chips keep their flash, and where they keep
// system memory and option bytes. No PIC24F file reaches so high: its byte
// addresses end at 0x2000000.
inline constexpr uint32_t kStm32BootloaderFrom = 0x08000000;
inline constexpr uint32_t kStm32BootloaderTo = 0x08000400;
inline constexpr uint32_t kStm32FlashAreaFrom = 0x08000000;
inline constexpr uint32_t kStm32FlashAreaTo = 0x10000000;
inline constexpr uint32_t kStm32SystemAreaFrom = 0x1FF00000;
inline constexpr uint32_t kStm32SystemAreaTo = 0x20000000;

// A file that holds no data at all (a backup of a blank chip, an empty
// binary) is refused by every run and by `corvane info`: nothing says which
// chip it is for, and there is nothing to write or compare.
inline constexpr const char* kNoDataText =
    "В файле нет данных: ни одной записи данных, записывать и сравнивать нечего";

// PIC24F program-memory addresses are the file's byte addresses / 2.
inline constexpr uint8_t kPic24AddressDivisor = 2;

// One byte in a range is enough, and the bootloader range wins over the others.
FirmwareTarget ChooseFirmwareTarget(const ByteImage& file);

// The file as a PIC24F run takes it: pieces at program-memory addresses.
FirmwareImage Pic24ImageOf(const ByteImage& file);

// Reads the file the way every run and `corvane info` take it: Intel HEX, or,
// given binaryAddress, a raw binary whose first byte goes there.
ReadResult ReadFirmwareFile(const std::string& path, std::optional<uint32_t> binaryAddress,
                            ByteImage& file, const HexStopCheck& stop = {});

// What a run says when the read failed, line by line: ReadErrorText, what else
// the read knows (which file and why, which lines disagree), and for a file
// that is not Intel HEX from its first line, which files are read.
std::vector<std::string> ReadFailureLines(ReadResult readResult, const ByteImage& file);

// A raw binary is taken for STM32 flash only: a PIC24F run needs the HEX file,
// whose addresses say what goes where in its 24-bit words. The refusal, naming
// the address the binary was given.
std::string Pic24BinaryRefusal(uint32_t binaryAddress);

// The user's words for a failed read: "Ошибка чтения файла" for READ_FAILED,
// "Неверный формат файла, строка %u" with the line for READ_BAD_FORMAT,
// "Прервано пользователем" for READ_STOPPED.
std::string ReadErrorText(ReadResult readResult, uint32_t lineNumber);

}  // namespace corvane
