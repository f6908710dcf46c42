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

// A file being written: made beside its final name when opened, under a name
// of its own that no other run shares, so that a path that cannot be written
// is known before any work is done; it takes the final name only once it is
// whole. Until then whatever file has the name stays as it was, and an output
// never committed removes only the file it made.
//
// Only a regular file is replaced: a path that is a device, a FIFO, a socket
// or a folder is refused, and a symbolic link is followed, so that the file it
// points to is written and the link stays. A file the user may not write is
// refused; one that is replaced keeps its permissions.
class HexFileOutput {
 public:
  HexFileOutput() = default;
  ~HexFileOutput();
  HexFileOutput(const HexFileOutput&) = delete;
  HexFileOutput& operator=(const HexFileOutput&) = delete;

  // Creates the file under a temporary name beside path (UTF-8), or beside the
  // file a link at path leads to. False with reason in the user's words.
  bool Open(const std::string& path, std::string& reason);
  // Writes the text and gives the file its name, replacing any file there.
  bool Commit(const std::string& text, std::string& reason);

 private:
  std::string target_;  // the file to replace: path, or where its link leads
  std::string partPath_;
  int fd_ = -1;  // POSIX: the open temporary file
  bool open_ = false;
};

// Opens the job's filePath and hands it to read. When it cannot be opened,
// logs "Не могу записать файл ..." with the reason, ends the run with its one
// ProgDone and returns Failed without calling read.
Verdict ReadIntoFile(const MemoryJob& job, const std::function<Verdict(HexFileOutput&)>& read);

// "3072 байта из 44032 прочитанных": what the file holds of what was read,
// each number in agreement with its words.
std::string BytesOfRead(uint64_t inFile, uint64_t read);

}  // namespace corvane
