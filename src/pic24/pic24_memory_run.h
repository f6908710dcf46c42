// The PIC24F runs of `corvane read` and `corvane erase`: program memory read
// into a HEX file, and program memory erased, through the serial bootloader.
#pragma once

#include "report/memory_record.h"

namespace corvane {

// Reads the identified chip's program memory from 0 to the last address of its
// table row (or the job's memory range) as the bootloader reads it back, its
// own region included, and writes it to the job's filePath as Intel HEX: HEX
// byte addresses twice the program-memory addresses, four bytes a word. A whole
// read leaves erased rows out; a range is written as read. Reports through the
// job's windows and ends with exactly one ProgDone.
Verdict Pic24ReadRun(const MemoryJob& job);

// Erases the identified chip's program memory as a write does before it
// writes (the bootloader keeps its own region, and the top page of a part with
// configuration words in program memory is kept), or the pages of the job's
// memory range; asks the job's confirm first. Ends with exactly one ProgDone.
Verdict Pic24EraseRun(const MemoryJob& job);

}  // namespace corvane
