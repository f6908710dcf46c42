// The STM32 runs of `corvane read` and `corvane erase`: flash read into a HEX
// file, and flash erased, through the ROM bootloader.
#pragma once

#include "report/memory_record.h"

namespace corvane {

// Reads the identified chip's flash (its size from the chip's flash size
// register where the family has one, else the family table), or the job's
// memory range, and writes it to the job's filePath as Intel HEX, with the
// reset vector as its start address. A whole read leaves the erased tail out.
// A chip under read-out protection is refused; nothing that changes it is sent.
// Reports through the job's windows and ends with exactly one ProgDone.
Verdict Stm32ReadRun(const MemoryJob& job);

// Erases the whole flash (mass erase), or the pages (sectors) the job's
// memory range touches, after asking the job's confirm; then reads the first
// and last block erased back as a check. Ends with exactly one ProgDone.
Verdict Stm32EraseRun(const MemoryJob& job);

}  // namespace corvane
