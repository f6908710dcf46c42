#include "job/firmware_target.h"

#include <algorithm>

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

}  // namespace corvane
