#include "job/programming_job.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "image/hex_reader.h"
#include "job/firmware_target.h"

namespace corvane {
namespace {

std::string StartAddressText(uint32_t startAddress) {
  char text[64];
  std::snprintf(text, sizeof text, "Исполняемый адрес 0x%.8x", startAddress);
  return text;
}

bool StopAsked(const ProgrammingJob& job) {
  return job.stopCheck && job.stopCheck();
}

// Reads the file; when that fails, logs why and ends the run with its verdict.
std::optional<Verdict> ReadOrFinish(const ProgrammingJob& job, ByteImage& file) {
  const ReadResult result =
      ReadFirmwareFile(job.filePath, job.binaryAddress, file, [&job] { return StopAsked(job); });
  if (result == READ_OK) return std::nullopt;
  const Verdict verdict = result == READ_STOPPED ? Verdict::Stopped : Verdict::Failed;
  // The verdict's line, then what was wrong with the file.
  const std::vector<std::string> lines = ReadFailureLines(result, file);
  for (size_t i = 0; i < lines.size(); ++i) {
    job.logWindow->Log(lines[i],
                       i == 0 && verdict == Verdict::Stopped ? LogLevel::Warning : LogLevel::Error);
  }
  job.pageWindow->ProgDone(job);
  return verdict;
}

Verdict Refuse(const ProgrammingJob& job, const std::string& text) {
  job.logWindow->Log(text, LogLevel::Error);
  job.pageWindow->ProgDone(job);
  return Verdict::Failed;
}

}  // namespace

Verdict RunProgrammingJob(const ProgrammingJob& job, const ProgramHandoffs& handoffs) {
  ByteImage file;
  if (const std::optional<Verdict> ended = ReadOrFinish(job, file)) return *ended;
  if (file.ByteCount() == 0) return Refuse(job, kNoDataText);

  switch (ChooseFirmwareTarget(file)) {
    case FirmwareTarget::Stm32Bootloader:
      job.logWindow->Log("Файл бутлоадера STM32. Установите высокий сигнал BOOT0!",
                         LogLevel::Warning);
      job.logWindow->Log(StartAddressText(file.startAddress), LogLevel::Info);
      return handoffs.stm32(job, file);
    case FirmwareTarget::Stm32Application:
      job.logWindow->Log("Файл прошивки STM32", LogLevel::Info);
      job.logWindow->Log(StartAddressText(file.startAddress), LogLevel::Info);
      return handoffs.stm32(job, file);
    case FirmwareTarget::Pic24:
      break;
  }
  if (job.binaryAddress) return Refuse(job, Pic24BinaryRefusal(*job.binaryAddress));
  const FirmwareImage image = Pic24ImageOf(file);
  file = ByteImage();  // the pieces are all the run needs
  return handoffs.pic24(job, image);
}

}  // namespace corvane
