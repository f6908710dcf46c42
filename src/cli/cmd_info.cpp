// corvane info FILE: what a HEX file holds and which chip it is for, read the way
// a programming run reads it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/json_text.h"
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

const char* TargetName(FirmwareTarget target) {
  switch (target) {
    case FirmwareTarget::Stm32Bootloader:
      return "stm32-bootloader";
    case FirmwareTarget::Stm32Application:
      return "stm32-application";
    case FirmwareTarget::Pic24:
      break;
  }
  return "pic24";
}

// What the command found, printed as lines or as one JSON object.
struct InfoResult {
  std::string error;  // the reader's message; empty when the file was read
  std::optional<FirmwareTarget> target;
  size_t blocks = 0;
  bool hasData = false;
  uint32_t first = 0, last = 0;  // the span, in the read's own units
  int digits = 8;
  const char* units = "байты";
  uint32_t start = 0;
};

// The span from the first piece to the last address of the last one, in the
// read's own units: a piece is 16 bytes, or 8 program-memory addresses.
void SetSpan(InfoResult& result, const FirmwareImage& image, HexReadMode mode, int digits,
             const char* units) {
  result.hasData = !image.pieces.empty();
  result.digits = digits;
  result.units = units;
  if (!result.hasData) return;
  result.first = image.pieces.front().address;
  result.last = image.pieces.back().address + 16u / mode.addressDivisor - 1u;
}

// The reader's message, and the system's reason when the file could not be read.
std::string ReadFailure(ReadResult readResult, const FirmwareImage& image) {
  std::string text = ReadErrorText(readResult, image.lineNumber);
  if (readResult == READ_FAILED && !image.failure.empty()) text += "\n" + image.failure;
  return text;
}

InfoResult ReadInfo(const std::string& path) {
  InfoResult info;
  FirmwareImage classified;
  ReadResult result = ReadHexFileAs(path, classified, kClassificationRead);
  if (result != READ_OK) {
    info.error = ReadFailure(result, classified);
    return info;
  }
  const FirmwareTarget target = ChooseFirmwareTarget(classified);
  info.target = target;
  info.start = classified.startAddress;
  if (target == FirmwareTarget::Stm32Bootloader) {
    info.blocks = classified.pieces.size();
    SetSpan(info, classified, kClassificationRead, 8, "байты");
    return info;
  }
  // The run reads STM32 applications and PIC24F files a second time, insisting
  // on 16-byte records; so does this command, to fail where the run would.
  const HexReadMode mode = target == FirmwareTarget::Pic24 ? kPic24Read : kStm32Read;
  FirmwareImage image;
  result = ReadHexFileAs(path, image, mode);
  if (result != READ_OK) {
    info.error = ReadFailure(result, image);
    return info;
  }
  info.blocks = image.pieces.size();
  if (target == FirmwareTarget::Pic24) {
    SetSpan(info, image, mode, 6, "адреса программной памяти");
  } else {
    SetSpan(info, classified, kClassificationRead, 8, "байты");
  }
  return info;
}

void PrintInfo(const InfoResult& info) {
  // The target shows even when the second read fails, as the run logs it first.
  if (info.target) std::printf("%s\n", TargetText(*info.target));
  std::fflush(stdout);
  if (!info.error.empty()) {
    std::fprintf(stderr, "%s\n", info.error.c_str());
    return;
  }
  std::printf("Блоков данных: %zu\n", info.blocks);
  if (info.hasData) {
    std::printf("Адреса: 0x%.*x-0x%.*x (%s)\n", info.digits, info.first, info.digits, info.last,
                info.units);
  } else {
    std::printf("Адреса: нет данных\n");
  }
  std::printf("Исполняемый адрес 0x%.8x\n", info.start);
}

void PrintInfoJson(const std::string& path, const InfoResult& info) {
  JsonObject json;
  json.Text("command", "info")
      .Text("verdict", info.error.empty() ? "succeeded" : "failed")
      .Number("exitCode", info.error.empty() ? 0 : 1)
      .Text("file", path);
  if (info.target) {
    json.Text("target", TargetName(*info.target)).Text("description", TargetText(*info.target));
  } else {
    json.Null("target");
  }
  if (info.error.empty()) {
    json.Number("blocks", info.blocks);
    if (info.hasData) {
      json.Raw("addresses", JsonObject()
                                .Number("first", info.first)
                                .Number("last", info.last)
                                .Text("units", info.units)
                                .str());
    } else {
      json.Null("addresses");
    }
    json.Number("start", info.start).Raw("log", "[]");
  } else {
    json.Raw("log", "[" + JsonObject().Text("level", "error").Text("text", info.error).str() + "]");
  }
  std::printf("%s\n", json.str().c_str());
}

int RunInfo(const std::string& path, bool json) {
  const InfoResult info = ReadInfo(path);
  if (json) {
    PrintInfoJson(path, info);
  } else {
    PrintInfo(info);
  }
  return info.error.empty() ? 0 : 1;
}

}  // namespace

Command AddInfoCommand(CLI::App& root) {
  CLI::App* app = root.add_subcommand(
      "info", "Показать, что содержит файл HEX и для какого он чипа, как его прочтёт запись");
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  app->add_option("FILE", *path, "Файл Intel HEX")->required();
  app->add_flag("--json", *json, "Вывести один объект JSON для сценариев");
  return {app, [path, json] { return RunInfo(*path, *json); }};
}

}  // namespace corvane::cli
