#include "image/backup_file.h"

#include "report/counted_noun.h"
#include "report/log_line.h"

namespace corvane {

Verdict ReadIntoFile(const MemoryJob& job, const std::function<Verdict(HexFileOutput&)>& read) {
  HexFileOutput output;
  std::string reason;
  if (!output.Open(job.filePath, reason)) {
    LogLine(job.logWindow, LogLevel::Error, "Не могу записать файл %s: %s", job.filePath.c_str(),
            reason.c_str());
    job.pageWindow->ProgDone(job);
    return Verdict::Failed;
  }
  return read(output);
}

std::string BytesOfRead(uint64_t inFile, uint64_t read) {
  // After "из" the adjective takes the genitive: "из 21 прочитанного", "из 22 прочитанных".
  constexpr CountedNoun kOfRead{"прочитанного", "прочитанных", "прочитанных"};
  return Counted(inFile, kBytes) + " из " + std::to_string(read) + " " + NounFor(read, kOfRead);
}

}  // namespace corvane
