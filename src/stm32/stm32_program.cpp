#include "stm32/stm32_program.h"

#include <array>
#include <cstdarg>
#include <string>

#include "report/log_line.h"
#include "serial/serial_port.h"
#include "stm32/stm32_commands.h"
#include "stm32/stm32_link.h"

namespace corvane {
namespace {

// SRAM sizes are counted from the start of RAM, not from the first byte the
// bootloader leaves free.
constexpr uint32_t kStm32RamBase = 0x20000000;
// The test read: the first block of flash.
constexpr size_t kStm32TestReadSize = 256;

[[gnu::format(printf, 3, 4)]] void LogF(const ProgrammingJob& job, LogLevel level,
                                        const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);
  job.logWindow->Log(text, level);
}

// Identifies the chip and test-reads its flash on the open link; logs what it
// found and how it ended. True when the test read brought data.
bool IdentifyAndTestRead(const ProgrammingJob& job) {
  Stm32BootInfo info;
  const Stm32Family* family = nullptr;
  int32_t r = Stm32Identify(info, family);
  if (r == STM32_ACCEPTED) {
    const int major = info.version >> 4, minor = info.version & 0x0F;
    if (family == nullptr) {
      LogF(job, LogLevel::Error,
           "Версия нативного бутлоадера %d.%d, неизвестный тип микросхемы 0x%.4x", major, minor,
           static_cast<unsigned>(info.productId));
      LogF(job, LogLevel::Error, "Ошибка команды");
      return false;
    }
    const std::string name(family->name);
    job.pageWindow->Facts({name, 0, 0});
    LogF(job, LogLevel::Info, "Версия бутлоадера %d.%d, PID 0x%.4x (%s)", major, minor,
         static_cast<unsigned>(info.productId), name.c_str());
    LogF(job, LogLevel::Info, "Объём FLASH %u k, SRAM %u k",
         static_cast<unsigned>((family->flashEnd - family->flashStart) / 1024),
         static_cast<unsigned>((family->ramEnd - kStm32RamBase) / 1024));
    std::array<uint8_t, kStm32TestReadSize> buffer{};
    r = Stm32ReadMemory(family->flashStart, buffer.data(), buffer.size());
    if (r >= 1) {
      LogF(job, LogLevel::Success, "Ок");
      return true;
    }
  }
  LogF(job, LogLevel::Error, r < 0 ? "Ошибка связи" : "Ошибка команды");
  return false;
}

}  // namespace

Verdict Stm32Program(const ProgrammingJob& job) {
  bool succeeded = false;
  if (job.portNumber < 1) {
    LogF(job, LogLevel::Error, "Неправильный номер порта %d", job.portNumber);
  } else if (!Stm32OpenPort(job.portDevice, static_cast<uint32_t>(job.baudRate), job.trace)) {
    const int error = LastPortError();
    LogF(job, LogLevel::Error, "Не могу открыть порт COM%d", job.portNumber);
    LogF(job, LogLevel::Error, "%s", PortOpenFailureReason(job.portDevice, error).c_str());
  } else {
    LogF(job, LogLevel::Info, "Порт COM%d, скорость %d", job.portNumber, job.baudRate);
    succeeded = IdentifyAndTestRead(job);
    Stm32ClosePort();
  }
  job.pageWindow->ProgDone(job);
  return succeeded ? Verdict::Succeeded : Verdict::Failed;
}

}  // namespace corvane
