// Steps the STM32 runs share: the identification as logged, the progress of
// slow work, and the words for a chip under read-out protection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "report/programming_record.h"
#include "stm32/stm32_commands.h"

namespace corvane {

class LineListener;

// SRAM sizes are counted from the start of RAM, not from the first byte the
// bootloader leaves free.
inline constexpr uint32_t kStm32RamBase = 0x20000000;
// Steps of progress in one unit of slow work.
inline constexpr uint32_t kStm32WaitSteps = 1000;

inline constexpr char kStm32ReadProtectedText[] =
    "Микросхема защищена от чтения (read-out protection): команды чтения и записи отклонены";

// The erase units of a chip counted in their own word: "3 страницы" where the
// flash has pages, "2 сектора" where it has sectors.
std::string Stm32EraseUnitsText(size_t count, bool sectors);

// Identifies the chip on the open link and logs it. The family, or nullptr
// after logging why there is none.
const Stm32Family* Stm32IdentifyChip(const ProgrammingJob& job, Stm32Link& link,
                                     Stm32BootInfo& info, const LineListener* heard = nullptr);

// Whether the bootloader listed every command of codes in its Get reply; logs
// the first that it did not. A command the chip did not list is never sent: a
// real one refuses it at the command byte, which would read like read-out
// protection, and a run must stop before anything changes the chip.
bool Stm32CommandsListed(LogWindow* log, const Stm32BootInfo& info,
                         std::initializer_list<uint8_t> codes);

// Progress of slow work the chip does without saying how far it has got (an
// erase): units of erase work, each unit creeping towards its end over the
// time allowed for it, and reaching it only when the chip answers. Work that
// ends within a second shows no progress.
Stm32WaitTick Stm32WaitProgress(ProgramPageWindow& page, uint32_t unitsDone, uint32_t units,
                                uint32_t unitsTotal, std::chrono::milliseconds allowed);

}  // namespace corvane
