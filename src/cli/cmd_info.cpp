// corvane info FILE: what a HEX file holds and which chip it is for, read the way
// a programming run reads it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "image/hex_reader.h"
#include "job/firmware_target.h"

namespace corvane::cli {
namespace {

const char* TargetText(FirmwareTarget target) {
  switch (target) {
    case FirmwareTarget::Stm32Bootloader:
      return "Файл бутлоадера STM32";
    case FirmwareTarget::Stm32Application:
      return "Файл прошивки STM32";
    case FirmwareTarget::Pic24:
      break;
  }
  return "Файл прошивки PIC24F";
}

// The span from the first piece to the last address of the last one, in the
// read's own units: a piece is 16 bytes, or 8 program-memory addresses.
void PrintSpan(const FirmwareImage& image, HexReadMode mode, int digits, const char* units) {
  if (image.pieces.empty()) {
    std::printf("Адреса: нет данных\n");
    return;
  }
  const uint32_t last = image.pieces.back().address + 16u / mode.addressDivisor - 1u;
  std::printf("Адреса: 0x%.*x-0x%.*x (%s)\n", digits, image.pieces.front().address, digits, last,
              units);
}

int Fail(int readResult, const FirmwareImage& image) {
  std::fprintf(stderr, "%s\n", ReadErrorText(readResult, image.lineNumber).c_str());
  if (readResult == READ_FAILED && !image.failure.empty())
    std::fprintf(stderr, "%s\n", image.failure.c_str());
  return 1;
}

int RunInfo(const std::string& path) {
  FirmwareImage classified;
  int result = ReadHexFileAs(path, classified, kClassificationRead);
  if (result != READ_OK) return Fail(result, classified);

  const FirmwareTarget target = ChooseFirmwareTarget(classified);
  std::printf("%s\n", TargetText(target));
  std::fflush(stdout);
  if (target == FirmwareTarget::Stm32Bootloader) {
    std::printf("Блоков данных: %zu\n", classified.pieces.size());
    PrintSpan(classified, kClassificationRead, 8, "байты");
  } else {
    // The run reads STM32 applications and PIC24F files a second time, insisting
    // on 16-byte records; so does this command, to fail where the run would.
    const HexReadMode mode = target == FirmwareTarget::Pic24 ? kPic24Read : kStm32Read;
    FirmwareImage image;
    result = ReadHexFileAs(path, image, mode);
    if (result != READ_OK) return Fail(result, image);
    std::printf("Блоков данных: %zu\n", image.pieces.size());
    if (target == FirmwareTarget::Pic24) {
      PrintSpan(image, mode, 6, "адреса программной памяти");
    } else {
      PrintSpan(classified, kClassificationRead, 8, "байты");
    }
  }
  std::printf("Исполняемый адрес 0x%.8x\n", classified.startAddress);
  return 0;
}

}  // namespace

Command AddInfoCommand(CLI::App& root) {
  CLI::App* app = root.add_subcommand(
      "info", "Show what a HEX file holds and which chip it is for, as a run would read it");
  auto path = std::make_shared<std::string>();
  app->add_option("FILE", *path, "Intel HEX file")->required();
  return {app, [path] { return RunInfo(*path); }};
}

}  // namespace corvane::cli
