#include "pic24/pic24_file_check.h"

#include <algorithm>
#include <optional>

namespace corvane {
namespace {

// KA parts keep their configuration in a memory of its own; the words a
// compiler writes there.
constexpr uint32_t kConfigMemoryLow = 0xF80000;
constexpr uint32_t kConfigMemoryHigh = 0xF80018;

const char* ReasonAt(uint32_t address) {
  return address < kPic24EepromHigh ? "EEPROM данных" : "вне программной памяти";
}

// Whether the file gives the byte at this HEX byte address.
bool Given(const FirmwareImage& image, uint64_t byte) {
  const uint32_t pieceAddress = static_cast<uint32_t>((byte & ~uint64_t{15}) / 2);
  const auto it = std::lower_bound(
      image.pieces.begin(), image.pieces.end(), pieceAddress,
      [](const ImagePiece& piece, uint32_t address) { return piece.address < address; });
  return it != image.pieces.end() && it->address == pieceAddress &&
         (it->given >> (byte % 16) & 1) != 0;
}

// Both bytes of the configuration word at a program address.
bool WordGiven(const FirmwareImage& image, uint32_t address) {
  return Given(image, uint64_t{address} * 2) && Given(image, uint64_t{address} * 2 + 1);
}

bool AnyGivenIn(const FirmwareImage& image, uint32_t low, uint32_t high) {
  for (const ImagePiece& piece : image.pieces)
    for (uint32_t b = 0; b < 16; ++b)
      if ((piece.given >> b & 1) != 0 && piece.address + b / 2 >= low &&
          piece.address + b / 2 < high)
        return true;
  return false;
}

// The highest program address the file gives below `high`, outside [skipLow,
// skipHigh); nothing when it gives none.
std::optional<uint32_t> HighestGiven(const FirmwareImage& image, uint32_t high, uint32_t skipLow,
                                     uint32_t skipHigh) {
  std::optional<uint32_t> highest;
  for (const ImagePiece& piece : image.pieces) {
    for (uint32_t b = 0; b < 16; ++b) {
      const uint32_t address = piece.address + b / 2;
      if ((piece.given >> b & 1) == 0 || address >= high ||
          (address >= skipLow && address < skipHigh))
        continue;
      if (!highest || address > *highest) highest = address;
    }
  }
  return highest;
}

bool HoldsConfigurationWords(const FirmwareImage& image, const Pic24DeviceEntry& entry) {
  if (entry.configWords == 0) return AnyGivenIn(image, kConfigMemoryLow, kConfigMemoryHigh);
  const uint32_t configStart = entry.lastAddress + 1 - 2u * entry.configWords;
  for (uint32_t word = configStart; word < entry.lastAddress; word += 2)
    if (!WordGiven(image, word)) return false;
  return true;
}

}  // namespace

std::vector<SkippedRange> Pic24RangesNotWritten(const FirmwareImage& image, uint32_t from) {
  std::vector<SkippedRange> ranges;
  for (const ImagePiece& piece : image.pieces) {
    if (piece.address + 7u < from) continue;
    for (uint32_t b = 0; b < 16; ++b) {
      const uint32_t address = piece.address + b / 2;
      if ((piece.given >> b & 1) == 0 || address < from) continue;
      const uint32_t byte = piece.address * 2 + b;
      const char* reason = ReasonAt(address);
      if (ranges.empty() || ranges.back().lastByte + 1 != byte || ranges.back().reason != reason) {
        ranges.push_back({address, address, byte, byte, 0, reason});
      }
      SkippedRange& range = ranges.back();
      range.last = address;
      range.lastByte = byte;
      ++range.bytes;
    }
  }
  return ranges;
}

std::vector<const Pic24DeviceEntry*> Pic24ChipsTheFileFits(const FirmwareImage& image) {
  const std::optional<uint32_t> highest =
      HighestGiven(image, kPic24UserSpaceEnd, kPic24EepromLow, kPic24EepromHigh);
  const bool eepromData = AnyGivenIn(image, kPic24EepromLow, kPic24EepromHigh);
  std::vector<const Pic24DeviceEntry*> chips;
  for (const Pic24DeviceEntry& entry : Pic24DeviceTable) {
    if (highest && *highest > entry.lastAddress) continue;
    if (eepromData && !Pic24HasDataEeprom(entry)) continue;
    if (HoldsConfigurationWords(image, entry)) chips.push_back(&entry);
  }
  return chips;
}

}  // namespace corvane
