// The steps of the PIC24F programming sequence that Pic24Program strings
// together: piece selection, the block stage, the result lines and the dumps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "image/firmware_image.h"
#include "pic24/pic24_commands.h"
#include "pic24/pic24_file_check.h"
#include "report/programming_record.h"

namespace corvane {

class LineListener;

// What the block stage leaves behind for the report of a failure: the address of
// the first byte that did not compare equal (the block's address plus one per
// equal byte), the length of the last block, and the block as in the file and as
// read from the device.
struct Pic24BlockState {
  uint32_t blockStart = 0;  // the address of the block being handled
  uint32_t failingAddress = 0;
  uint32_t blockLength = 0;
  std::array<uint8_t, kPic24MaxData> fileBlock{};
  std::array<uint8_t, kPic24MaxData> deviceBlock{};
  // Per piece of the block: which of its bytes are the file's. The others are
  // written erased and not compared.
  std::array<uint16_t, kPic24MaxData / 16> given{};
};

// How a kind of device is laid out and programmed.
struct Pic24Layout {
  uint32_t eraseBlock = 0;  // image bytes
  uint32_t eraseEnd = 0;    // last address erased, inclusive
  uint16_t rowSize = 0;     // image bytes per write unit
  uint32_t configLow = 0;   // the configuration range looked for in the file
  uint32_t configHigh = 0;
  bool reportsEeprom = false;  // the part has data EEPROM
};
Pic24Layout Pic24LayoutOf(const Pic24Device& device);

// The pieces with low <= address < high, in image order (the image is sorted).
std::span<const ImagePiece> SelectPieces(const FirmwareImage& image, uint32_t low, uint32_t high);

// The pieces that reach past the chip's last program address but lie in user
// program space below `userSpaceEnd` (where the data EEPROM of a part with one
// begins): data the chip cannot hold.
std::span<const ImagePiece> PiecesBeyondProgramMemory(const FirmwareImage& image,
                                                      uint32_t lastAddress, uint32_t userSpaceEnd);

// The first address at which the pieces, gathered into blocks as the block stage
// gathers them, break the rule of whole rows of rowSize image bytes on row
// boundaries; nothing when every block is whole rows.
std::optional<uint32_t> Pic24FirstPartialRow(std::span<const ImagePiece> pieces, uint16_t rowSize);

// The block stage: writes (unless verifyOnly) and reads back each block of up to
// 16 consecutive pieces, comparing it with the file. Asks stop before each block.
Pic24Result Pic24WriteAndVerify(Pic24Link& link, const ProgrammingJob& job,
                                std::span<const ImagePiece> pieces, Pic24Kind kind, bool verifyOnly,
                                Pic24BlockState& state);

// One run on the chip at the job's port: opens the port, identifies the chip
// (one that does not answer gets what answered instead and what to check),
// runs step on it when it is one the table knows, closes the port and ends the
// run (the page's ProgDone). The verdict of the identification or the step.
Verdict Pic24RunOnChip(const ProgrammingJob& job,
                       const std::function<Verdict(Pic24Link&, const Pic24Device&)>& step);

// Reads the chip's identifier on the open link and logs its name: Succeeded
// with the device filled, or the verdict after logging why not (a stop, a
// failed read, a chip not in the table). With heard (what the port received), a
// failed read is followed by what answered instead and what to check.
Verdict Pic24IdentifyChip(Pic24Link& link, const ProgrammingJob& job, Pic24Device& device,
                          const LineListener* heard = nullptr);

// Logs the result's line; true only for Pic24Result::Ok.
bool Pic24ReportResult(const ProgrammingJob& job, Pic24Result result);

// Logs bytes as lines of 16, each byte as two lower-case hex digits and a space.
void Pic24LogHexDump(const ProgrammingJob& job, const uint8_t* bytes, size_t count);

// The hint a verify mismatch at a bootloader revision's edge adds to the address line.
std::string Pic24RevisionHint(uint32_t failingAddress);

}  // namespace corvane
