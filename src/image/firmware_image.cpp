#include "image/firmware_image.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane {

uint64_t ByteImage::ByteCount() const {
  uint64_t n = 0;
  for (const ByteSegment& segment : segments)
    n += segment.data.size();
  return n;
}

uint32_t ByteImage::LastAddress() const {
  if (segments.empty()) return 0;
  return segments.back().address + static_cast<uint32_t>(segments.back().data.size() - 1);
}

FirmwareImage CutPieces(const ByteImage& image, uint8_t addressDivisor) {
  const uint32_t divisor = addressDivisor == 0 ? 1 : addressDivisor;
  FirmwareImage out;
  out.startAddress = image.startAddress;
  out.pieces.reserve(static_cast<size_t>(image.ByteCount() / 16 + 2 * image.segments.size()));
  uint32_t window = 0;  // byte address of the last piece
  for (const ByteSegment& segment : image.segments) {
    for (size_t i = 0; i < segment.data.size();) {
      const uint32_t address = segment.address + static_cast<uint32_t>(i);
      const uint32_t offset = address % 16;
      const size_t count = std::min<size_t>(16 - offset, segment.data.size() - i);
      // Two segments may share a window, with a gap between them.
      if (out.pieces.empty() || window != address - offset) {
        window = address - offset;
        ImagePiece piece{window / divisor, {}, 0};
        piece.data.fill(0xFF);
        out.pieces.push_back(piece);
      }
      ImagePiece& piece = out.pieces.back();
      std::memcpy(piece.data.data() + offset, segment.data.data() + i, count);
      piece.given = static_cast<uint16_t>(piece.given | ((1u << count) - 1) << offset);
      i += count;
    }
  }
  return out;
}

int GivenBytes(const ImagePiece& piece) {
  return std::popcount(piece.given);
}

}  // namespace corvane
