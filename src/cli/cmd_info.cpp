// corvane info FILE: what a HEX file holds and which chip it is for, read the way
// a programming run reads it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/firmware_file.h"
#include "cli/job_output.h"
#include "cli/json_text.h"
#include "image/hex_reader.h"
#include "job/firmware_target.h"
#include "pic24/pic24_file_check.h"
#include "report/counted_noun.h"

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
  size_t blocks = 0;  // 16-byte pieces that hold the file's data
  bool hasData = false;
  uint64_t bytes = 0;  // the file's data bytes
  // Runs of consecutive data, in the units below, and their bytes.
  struct Span {
    uint32_t first, last;
    uint64_t bytes;
  };
  std::vector<Span> spans;
  uint32_t first = 0, last = 0;  // the file's first and last address, in the units below
  int digits = 8;
  const char* units = "байты";
  const char* jsonUnits = "bytes";  // the same for a script: "bytes" or "words"
  std::optional<uint32_t> start;
  // PIC24F files: what any write leaves out, and the chips the file is built for.
  std::vector<SkippedRange> skipped;
  std::vector<std::string> chips;
};

// The reader's message, and what else it knows: the system's reason when the
// file could not be read, the lines that disagree, the files that are read.
std::string ReadFailure(ReadResult readResult, const ByteImage& file) {
  std::string text;
  for (const std::string& line : ReadFailureLines(readResult, file))
    text += (text.empty() ? "" : "\n") + line;
  return text;
}

// PIC24F files in program-memory addresses, as the run reads them.
void SetPic24Facts(InfoResult& info, const ByteImage& file) {
  const FirmwareImage image = Pic24ImageOf(file);
  info.blocks = image.pieces.size();
  info.first /= kPic24AddressDivisor;
  info.last /= kPic24AddressDivisor;
  info.digits = 6;
  info.units = "адреса программной памяти";
  info.jsonUnits = "words";
  // No part writes its data EEPROM or anything above user memory.
  info.skipped = Pic24RangesNotWritten(image, kPic24EepromLow);
  for (const Pic24DeviceEntry* chip : Pic24ChipsTheFileFits(image))
    info.chips.emplace_back(chip->name);
}

InfoResult ReadInfo(const std::string& path, std::optional<uint32_t> binaryAddress) {
  InfoResult info;
  ByteImage file;
  const ReadResult result = ReadFirmwareFile(path, binaryAddress, file);
  if (result != READ_OK) {
    info.error = ReadFailure(result, file);
    return info;
  }
  if (file.ByteCount() == 0) {
    info.error = kNoDataText;
    return info;
  }
  const FirmwareTarget target = ChooseFirmwareTarget(file);
  if (binaryAddress && target == FirmwareTarget::Pic24) {
    info.error = Pic24BinaryRefusal(*binaryAddress);
    return info;
  }
  info.target = target;
  if (file.hasStartAddress) info.start = file.startAddress;
  info.hasData = !file.segments.empty();
  info.first = file.FirstAddress();
  info.last = file.LastAddress();
  info.bytes = file.ByteCount();
  const uint32_t divisor = target == FirmwareTarget::Pic24 ? kPic24AddressDivisor : 1;
  for (const ByteSegment& segment : file.segments) {
    const uint32_t last = segment.address + static_cast<uint32_t>(segment.data.size() - 1);
    info.spans.push_back({segment.address / divisor, last / divisor, segment.data.size()});
  }
  if (target == FirmwareTarget::Pic24) {
    SetPic24Facts(info, file);
  } else {
    info.blocks = CutPieces(file, 1).pieces.size();
  }
  return info;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

void PrintInfo(const InfoResult& info) {
  if (info.target) std::printf("%s\n", TargetText(*info.target));
  std::fflush(stdout);
  if (!info.error.empty()) {
    std::fprintf(stderr, "%s\n", info.error.c_str());
    return;
  }
  std::printf("Данные: %s\n", Counted(info.bytes, kBytes).c_str());
  if (info.hasData) {
    std::printf("Адреса: 0x%.*x-0x%.*x (%s)\n", info.digits, info.first, info.digits, info.last,
                info.units);
  } else {
    std::printf("Адреса: нет данных\n");
  }
  // Where the file's data lies: the runs of consecutive addresses (the first
  // few of a scattered file), when there are more than the one "Адреса" gives.
  constexpr size_t kSpansShown = 8;
  std::printf("Непрерывных блоков данных: %zu\n", info.spans.size());
  for (size_t i = 0; info.spans.size() > 1 && i < info.spans.size() && i < kSpansShown; ++i) {
    const InfoResult::Span& span = info.spans[i];
    std::printf("  0x%.*x-0x%.*x: %s\n", info.digits, span.first, info.digits, span.last,
                Counted(span.bytes, kBytes).c_str());
  }
  if (info.spans.size() > kSpansShown) {
    const size_t more = info.spans.size() - kSpansShown;
    std::printf("  и ещё %s\n", Counted(more, kBlocks).c_str());
  }
  // The run's own line when the file names where to start; otherwise said so,
  // rather than the run's 0xffffffff.
  if (info.start) {
    std::printf("Исполняемый адрес 0x%.8x\n", *info.start);
  } else {
    std::printf("Исполняемый адрес: нет (в файле нет записи адреса запуска)\n");
  }
  for (const SkippedRange& range : info.skipped)
    std::printf("Не будет записано: 0x%.6x-0x%.6x (%s)\n", range.first, range.last,
                range.reason.c_str());
  if (!info.chips.empty())
    std::printf("Подходит чипам (по месту конфигурационных слов): %s\n",
                Joined(info.chips).c_str());
}

std::string JsonNames(const std::vector<std::string>& names) {
  std::string out = "[";
  for (const std::string& name : names)
    out += (out.size() > 1 ? ", " : "") + JsonString(name);
  return out + "]";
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
    std::string spans = "[";
    for (const InfoResult::Span& span : info.spans) {
      spans += (spans.size() > 1 ? ", " : "") + JsonObject()
                                                    .Number("first", span.first)
                                                    .Number("last", span.last)
                                                    .Number("bytes", span.bytes)
                                                    .str();
    }
    json.Number("blocks", info.blocks)
        .Number("dataBytes", info.bytes)
        .Raw("dataBlocks", spans + "]");
    if (info.hasData) {
      json.Raw("addresses", JsonObject()
                                .Number("first", info.first)
                                .Number("last", info.last)
                                .Text("units", info.jsonUnits)
                                .str());
    } else {
      json.Null("addresses");
    }
    if (info.start) {
      json.Number("start", *info.start);
    } else {
      json.Null("start");
    }
    uint64_t skippedBytes = 0;
    for (const SkippedRange& range : info.skipped)
      skippedBytes += range.bytes;
    json.Number("bytesSkipped", skippedBytes)
        .Raw("skipped", JsonSkippedRanges(info.skipped, false))
        .Raw("chips", JsonNames(info.chips))
        .Raw("log", "[]");
  } else {
    json.Raw("log", "[" + JsonObject().Text("level", "error").Text("text", info.error).str() + "]");
  }
  std::printf("%s\n", json.str().c_str());
}

struct InfoOptions {
  std::string path;
  std::string address;
  bool json = false;
};

int RunInfo(const InfoOptions& options) {
  const Result<std::optional<uint32_t>> binaryAddress = ParseBinaryAddress(options.address);
  if (!binaryAddress) return Refuse(binaryAddress.error());
  const std::string& path = options.path;
  const bool json = options.json;
  const InfoResult info = ReadInfo(path, *binaryAddress);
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
  auto options = std::make_shared<InfoOptions>();
  app->add_option("FILE", options->path, kFirmwareFileHelp)->required();
  AddBinaryAddressOption(*app, options->address);
  app->add_flag("--json", options->json, "Вывести один объект JSON для сценариев");
  return {app, [options] { return RunInfo(*options); }};
}

}  // namespace corvane::cli
