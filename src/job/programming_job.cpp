#include "job/programming_job.h"

#include <cstdio>

#include "image/hex_reader.h"
#include "job/firmware_target.h"

namespace corvane {
namespace {

std::string StartAddressText(uint32_t startAddress) {
  char text[64];
  std::snprintf(text, sizeof text, "Исполняемый адрес 0x%.8x", startAddress);
  return text;
}

// Reads in `mode`; on failure logs why and ends the run. True when the image is good.
bool ReadOrFinish(const ProgrammingJob& job, FirmwareImage& image, HexReadMode mode) {
  const ReadResult result = ReadHexFileAs(job.filePath, image, mode);
  if (result == READ_OK) return true;
  job.logWindow->Log(ReadErrorText(result, image.lineNumber), LogLevel::Error);
  // What was wrong with the file, and which file it was.
  if (result == READ_FAILED && !image.failure.empty())
    job.logWindow->Log(image.failure, LogLevel::Error);
  job.pageWindow->ProgDone(job);
  return false;
}

}  // namespace

Verdict RunProgrammingJob(const ProgrammingJob& job, const ProgramHandoffs& handoffs) {
  FirmwareImage image;
  if (!ReadOrFinish(job, image, kClassificationRead)) return Verdict::Failed;

  switch (ChooseFirmwareTarget(image)) {
    case FirmwareTarget::Stm32Bootloader:
      job.logWindow->Log("Файл бутлоадера STM32. Установите высокий сигнал BOOT0!",
                         LogLevel::Warning);
      job.logWindow->Log(StartAddressText(image.startAddress), LogLevel::Info);
      return handoffs.stm32(job);
    case FirmwareTarget::Stm32Application:
      job.logWindow->Log("Файл прошивки STM32", LogLevel::Info);
      // The programming run reads the file in bytes itself, records of any length.
      if (!job.stm32.program && !ReadOrFinish(job, image, kStm32Read)) return Verdict::Failed;
      job.logWindow->Log(StartAddressText(image.startAddress), LogLevel::Info);
      return handoffs.stm32(job);
    case FirmwareTarget::Pic24:
      break;
  }
  if (!ReadOrFinish(job, image, kPic24Read)) return Verdict::Failed;
  return handoffs.pic24(job, image);
}

}  // namespace corvane
