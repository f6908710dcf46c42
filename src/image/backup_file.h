// What the read runs of both chip families share about the file they write:
// it is opened before the port, so that a path that cannot be written costs no
// time on the line, and its closing log line counts what it kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image/hex_writer.h"
#include "report/memory_record.h"

namespace corvane {

// Opens the job's filePath and hands it to read. When it cannot be opened,
// logs "Не могу записать файл ..." with the reason, ends the run with its one
// ProgDone and returns Failed without calling read.
Verdict ReadIntoFile(const MemoryJob& job, const std::function<Verdict(HexFileOutput&)>& read);

// "3072 байта из 44032 прочитанных": what the file holds of what was read,
// each number in agreement with its words.
std::string BytesOfRead(uint64_t inFile, uint64_t read);

}  // namespace corvane
