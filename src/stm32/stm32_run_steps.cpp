#include "stm32/stm32_run_steps.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ports/no_answer.h"
#include "report/counted_noun.h"
#include "report/log_line.h"

namespace corvane {
namespace {

// How long slow work lasts before its progress shows: the usual quick erase
// shows none.
constexpr std::chrono::milliseconds kWaitUnseen{1000};

}  // namespace

std::string Stm32EraseUnitsText(size_t count, bool sectors) {
  return Counted(count, sectors ? kSectors : kPages);
}

const Stm32Family* Stm32IdentifyChip(const ProgrammingJob& job, Stm32Link& link,
                                     Stm32BootInfo& info, const LineListener* heard) {
  const Stm32Family* family = nullptr;
  const Stm32Result r = Stm32Identify(link, info, family);
  if (r != Stm32Result::Accepted) {
    LogLine(job.logWindow, LogLevel::Error, "%s",
            r == Stm32Result::LinkFailed ? "Ошибка связи" : "Ошибка команды");
    // Silence or refusals: the port may lead elsewhere, or the chip is not in
    // its bootloader.
    if (heard != nullptr && r != Stm32Result::LinkFailed) {
      // On a one-wire line the sync bytes heard are our own, not another
      // device's answer: no chip answers with the sync byte.
      LineListener answers;
      for (const uint8_t byte : heard->heard())
        if (!link.echoes() || byte != kStm32Sync) answers.Traffic(false, &byte, 1);
      LogNoAnswer(job.logWindow, BoardKind::Stm32Bootloader, job.portNumber, job.portDevice,
                  job.baudRate, answers);
    }
    return nullptr;
  }
  const int major = info.version >> 4, minor = info.version & 0x0F;
  if (family == nullptr) {
    LogLine(job.logWindow, LogLevel::Error,
            "Версия нативного бутлоадера %d.%d, неизвестный тип микросхемы 0x%.4x", major, minor,
            static_cast<unsigned>(info.productId));
    LogLine(job.logWindow, LogLevel::Error, "Ошибка команды");
    return nullptr;
  }
  const std::string name(family->name);
  job.pageWindow->Facts({Stm32ChipName(*family), 0, 0});
  LogLine(job.logWindow, LogLevel::Info, "Версия бутлоадера %d.%d, PID 0x%.4x (%s)", major, minor,
          static_cast<unsigned>(info.productId), name.c_str());
  LogLine(job.logWindow, LogLevel::Info, "Объём FLASH %u k, SRAM %u k",
          static_cast<unsigned>((family->flashEnd - family->flashStart) / 1024),
          static_cast<unsigned>((family->ramEnd - kStm32RamBase) / 1024));
  return family;
}

bool Stm32CommandsListed(LogWindow* log, const Stm32BootInfo& info,
                         std::initializer_list<uint8_t> codes) {
  for (const uint8_t code : codes) {
    if (info.supportedCommands.Has(code)) continue;
    const char* what = code == kStm32CmdReadMemory    ? "чтение памяти"
                       : code == kStm32CmdWriteMemory ? "запись памяти"
                       : code == kStm32CmdGo          ? "запуск программы"
                                                      : "команду";
    LogLine(log, LogLevel::Error, "Бутлоадер не поддерживает %s (команда 0x%.2X)", what, code);
    return false;
  }
  return true;
}

Stm32WaitTick Stm32WaitProgress(ProgramPageWindow& page, uint32_t unitsDone, uint32_t units,
                                uint32_t unitsTotal, std::chrono::milliseconds allowed) {
  page.Progress(unitsDone * kStm32WaitSteps, unitsTotal * kStm32WaitSteps);
  const auto start = std::chrono::steady_clock::now();
  return [&page, unitsDone, units, unitsTotal, allowed, start] {
    const auto now = std::chrono::steady_clock::now();
    if (now - start < kWaitUnseen) return;
    const double waited = std::chrono::duration<double>(now - start).count();
    // Nine tenths of the way once a third of the allowed time has passed.
    const double share =
        1.0 - std::exp(-7.0 * waited / std::chrono::duration<double>(allowed).count());
    const auto part = static_cast<uint32_t>(share * units * kStm32WaitSteps);
    const uint32_t total = unitsTotal * kStm32WaitSteps;
    page.Progress(std::min(unitsDone * kStm32WaitSteps + part, total - 1), total);
  };
}

}  // namespace corvane
