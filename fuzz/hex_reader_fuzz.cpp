// libFuzzer target: any bytes as a HEX file, read with lines cut across reads,
// must end in a result without a crash, a leak or undefined behaviour; a good
// read comes out sorted, and cut into pieces it keeps every byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/hex_reader.h"

namespace {

class MemorySource : public corvane::HexByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size, size_t chunk)
      : start_(data), all_(size), data_(data), size_(size), chunk_(chunk) {}
  ptrdiff_t Read(char* into, size_t size) override {
    const size_t n = std::min({size, chunk_, size_});
    if (n > 0) std::memcpy(into, data_, n);
    data_ += n;
    size_ -= n;
    return static_cast<ptrdiff_t>(n);
  }
  bool Rewind() override {
    data_ = start_;
    size_ = all_;
    return true;
  }

 private:
  const uint8_t* start_;
  size_t all_;
  const uint8_t* data_;
  size_t size_;
  size_t chunk_;
};

void ReadOnce(const uint8_t* data, size_t size, size_t chunk, size_t buffer) {
  MemorySource source(data, size, chunk);
  corvane::ByteImage image;
  const corvane::ReadResult result = corvane::ReadHexSourceBytes(source, image, {}, buffer);
  if (result < corvane::READ_FAILED || result > corvane::READ_OK) __builtin_trap();
  if (result != corvane::READ_OK) return;
  if (image.lineNumber == 0) __builtin_trap();
  // Segments sorted, apart, within the image's own bytes.
  uint64_t end = 0;
  for (const corvane::ByteSegment& s : image.segments) {
    if (s.data.empty() || (end != 0 && s.address <= end)) __builtin_trap();
    if (s.data.data() < image.bytes.data() ||
        s.data.data() + s.data.size() > image.bytes.data() + image.bytes.size())
      __builtin_trap();
    end = uint64_t{s.address} + s.data.size();
  }
  // Every byte lands in exactly one piece, whatever the divisor.
  for (const uint8_t divisor : {1, 2, 4}) {
    const corvane::FirmwareImage pieces = corvane::CutPieces(image, divisor);
    uint64_t given = 0;
    for (size_t i = 0; i < pieces.pieces.size(); ++i) {
      if (i > 0 && pieces.pieces[i].address <= pieces.pieces[i - 1].address) __builtin_trap();
      given += static_cast<uint64_t>(corvane::GivenBytes(pieces.pieces[i]));
    }
    if (given != image.ByteCount()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small buffers keep runs fast and make long lines cross reads.
  ReadOnce(data, size, SIZE_MAX, 4096);
  ReadOnce(data, size, 1 + size % 61, 64);
  ReadOnce(data, size, SIZE_MAX, 1 + size % 7);
  return 0;
}
