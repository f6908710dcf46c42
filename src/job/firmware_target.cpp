#include "job/firmware_target.h"

#include <algorithm>

#include "image/hex_reader.h"

namespace corvane {
namespace {

bool AnyPieceIn(const FirmwareImage& image, uint32_t from, uint32_t to) {
  return std::any_of(image.pieces.begin(), image.pieces.end(), [&](const ImagePiece& piece) {
    return from <= piece.address && piece.address < to;
  });
}

}  // namespace

FirmwareTarget ChooseFirmwareTarget(const FirmwareImage& classified) {
  if (AnyPieceIn(classified, kStm32BootloaderFrom, kStm32BootloaderTo))
    return FirmwareTarget::Stm32Bootloader;
  if (AnyPieceIn(classified, kStm32ApplicationFrom, kStm32ApplicationTo))
    return FirmwareTarget::Stm32Application;
  return FirmwareTarget::Pic24;
}

ReadResult ReadHexFileAs(const std::string& path, FirmwareImage& image, HexReadMode mode) {
  return ReadHexFile(path, image, mode.requireFullPieces, mode.addressDivisor);
}

std::string ReadErrorText(ReadResult readResult, uint32_t lineNumber) {
  if (readResult == READ_BAD_FORMAT)
    return "Неверный формат файла, строка " + std::to_string(lineNumber);
  return "Ошибка чтения файла";
}

}  // namespace corvane
