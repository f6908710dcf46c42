// Collects the data records of one read into a ByteImage without a copy per
// record: the bytes go into one store in file order, and records that follow
// one another (the usual file) only lengthen the run they continue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/firmware_image.h"

namespace corvane {

class ByteImageBuilder {
 public:
  // `expectedBytes` is reserved up front: pages not used are never touched.
  explicit ByteImageBuilder(uint64_t expectedBytes);

  // Adds a data record's bytes; false when they run past the top of the
  // address space.
  bool Add(uint32_t address, const uint8_t* data, size_t count);

  // Sorts the runs, joins those that touch or overlap, and moves the result
  // into image.bytes and image.segments. Where two records give one address
  // different data, the image is left without segments and the address returned.
  std::optional<uint32_t> Finish(ByteImage& image);

 private:
  struct Run {
    uint32_t address;
    uint32_t length;
    size_t offset;  // in bytes_
  };
  bool InAddressOrder() const;
  std::optional<uint32_t> JoinInAddressOrder(ByteImage& image);

  std::vector<uint8_t> bytes_;
  std::vector<Run> runs_;
};

}  // namespace corvane
