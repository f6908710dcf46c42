// Writes memory read from a chip as an Intel HEX file: data records of up to 16
// bytes that never cross a 16-byte boundary, an extended linear address record
// wherever the upper half of the address changes, the start address when there
// is one, and the end record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A run of bytes at its byte address.
struct HexSegment {
  uint32_t address = 0;
  std::vector<uint8_t> data;
};

// The whole text of the file; segments in address order, none overlapping.
std::string HexFileText(const std::vector<HexSegment>& segments,
                        std::optional<uint32_t> startAddress);

// A file being written: made beside its final name when opened, so that a path
// that cannot be written is known before any work is done, and put in place
// under its name only once it is whole. Until then whatever file had the name
// stays as it was; an output never committed is removed.
class HexFileOutput {
 public:
  HexFileOutput() = default;
  ~HexFileOutput();
  HexFileOutput(const HexFileOutput&) = delete;
  HexFileOutput& operator=(const HexFileOutput&) = delete;

  // Creates the file under a temporary name beside path (UTF-8). False with
  // reason in the user's words.
  bool Open(const std::string& path, std::string& reason);
  // Writes the text and gives the file its name, replacing any file there.
  bool Commit(const std::string& text, std::string& reason);

 private:
  std::string path_;
  std::string partPath_;
  bool open_ = false;
};

}  // namespace corvane
