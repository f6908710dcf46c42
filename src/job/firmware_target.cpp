#include "job/firmware_target.h"

#include <algorithm>
#include <cstdio>

#include "image/binary_reader.h"

namespace corvane {
namespace {

bool AnyByteIn(const ByteImage& file, uint32_t from, uint32_t to) {
  return std::any_of(file.segments.begin(), file.segments.end(), [&](const ByteSegment& s) {
    return s.address < to && uint64_t{s.address} + s.data.size() > from;
  });
}

}  // namespace

FirmwareTarget ChooseFirmwareTarget(const ByteImage& file) {
  if (AnyByteIn(file, kStm32BootloaderFrom, kStm32BootloaderTo))
    return FirmwareTarget::Stm32Bootloader;
  if (AnyByteIn(file, kStm32FlashAreaFrom, kStm32FlashAreaTo) ||
      AnyByteIn(file, kStm32SystemAreaFrom, kStm32SystemAreaTo))
    return FirmwareTarget::Stm32Application;
  return FirmwareTarget::Pic24;
}

FirmwareImage Pic24ImageOf(const ByteImage& file) {
  return CutPieces(file, kPic24AddressDivisor);
}

std::string ReadErrorText(ReadResult readResult, uint32_t lineNumber) {
  if (readResult == READ_BAD_FORMAT)
    return "Неверный формат файла, строка " + std::to_string(lineNumber);
  if (readResult == READ_STOPPED) return "Прервано пользователем";
  return "Ошибка чтения файла";
}

ReadResult ReadFirmwareFile(const std::string& path, std::optional<uint32_t> binaryAddress,
                            ByteImage& file, const HexStopCheck& stop) {
  if (binaryAddress) return ReadBinaryFileBytes(path, *binaryAddress, file, stop);
  return ReadHexFileBytes(path, file, stop);
}

std::vector<std::string> ReadFailureLines(ReadResult readResult, const ByteImage& file) {
  std::vector<std::string> lines{ReadErrorText(readResult, file.lineNumber)};
  if (!file.failure.empty()) lines.push_back(file.failure);
  if (readResult == READ_BAD_FORMAT && file.lineNumber == 1) {
    lines.push_back(
        "Читаются файлы Intel HEX (.hex); двоичный файл (.bin) для STM32 принимают команды "
        "corvane write, verify и info с адресом его начала: --address 0x08000000");
  }
  return lines;
}

std::string Pic24BinaryRefusal(uint32_t binaryAddress) {
  char address[16];
  std::snprintf(address, sizeof address, "0x%.8x", binaryAddress);
  return std::string("Для PIC24F принимаются только файлы Intel HEX: двоичный файл с адреса ") +
         address +
         " не попадает во флеш-память STM32. Для STM32 укажите адрес во флеш-памяти "
         "(--address 0x08000000), для PIC24F возьмите файл .hex";
}

}  // namespace corvane
