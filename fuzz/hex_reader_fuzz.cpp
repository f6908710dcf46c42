// libFuzzer target: any bytes as a HEX file, read in each of the job's modes and
// with lines cut across reads, must end in a result without a crash, a leak or
// undefined behaviour, and a good read must come out sorted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/hex_reader.h"

namespace {

class MemorySource : public corvane::HexByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size, size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}
  ptrdiff_t Read(char* into, size_t size) override {
    const size_t n = std::min({size, chunk_, size_});
    if (n > 0) std::memcpy(into, data_, n);
    data_ += n;
    size_ -= n;
    return static_cast<ptrdiff_t>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t chunk_;
};

void ReadOnce(const uint8_t* data, size_t size, size_t chunk, size_t buffer, bool full,
              uint8_t divisor) {
  MemorySource source(data, size, chunk);
  corvane::FirmwareImage image;
  const corvane::ReadResult result = corvane::ReadHexSource(source, image, full, divisor, buffer);
  if (result < corvane::READ_FAILED || result > corvane::READ_OK) __builtin_trap();
  if (result == corvane::READ_OK) {
    if (image.lineNumber == 0) __builtin_trap();
    const bool sorted =
        std::is_sorted(image.pieces.begin(), image.pieces.end(),
                       [](const corvane::ImagePiece& a, const corvane::ImagePiece& b) {
                         return a.address < b.address;
                       });
    if (!sorted) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small buffers keep runs fast and make long lines cross reads.
  ReadOnce(data, size, SIZE_MAX, 4096, false, 1);
  ReadOnce(data, size, 1 + size % 61, 64, true, 2);
  ReadOnce(data, size, SIZE_MAX, 1 + size % 7, true, 4);
  return 0;
}
