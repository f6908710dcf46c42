#include "image/byte_image_builder.h"

#include <algorithm>
#include <numeric>

namespace corvane {
namespace {

uint64_t EndOf(uint32_t address, uint64_t length) {
  return uint64_t{address} + length;
}

}  // namespace

ByteImageBuilder::ByteImageBuilder(uint64_t expectedBytes) {
  bytes_.reserve(static_cast<size_t>(expectedBytes));
}

bool ByteImageBuilder::Add(uint32_t address, const uint8_t* data, size_t count) {
  if (count == 0) return true;
  if (EndOf(address, count) > (uint64_t{1} << 32)) return false;
  if (!runs_.empty() && EndOf(runs_.back().address, runs_.back().length) == address) {
    runs_.back().length += static_cast<uint32_t>(count);
  } else {
    runs_.push_back({address, static_cast<uint32_t>(count), bytes_.size()});
  }
  bytes_.insert(bytes_.end(), data, data + count);
  return true;
}

// True when the runs came in ascending address order without overlapping: the
// store is the image already. (Runs that touch were joined as they came.)
bool ByteImageBuilder::InAddressOrder() const {
  for (size_t i = 1; i < runs_.size(); ++i)
    if (runs_[i].address < EndOf(runs_[i - 1].address, runs_[i - 1].length)) return false;
  return true;
}

std::optional<uint32_t> ByteImageBuilder::Finish(ByteImage& image) {
  image.segments.clear();
  if (!InAddressOrder()) return JoinInAddressOrder(image);
  image.bytes = std::move(bytes_);
  image.segments.reserve(runs_.size());
  for (const Run& run : runs_)
    image.segments.push_back({run.address, {image.bytes.data() + run.offset, run.length}});
  return std::nullopt;
}

// Copies the runs into a new store in address order; where a run overlaps what
// is there already, the bytes must agree.
std::optional<uint32_t> ByteImageBuilder::JoinInAddressOrder(ByteImage& image) {
  std::vector<size_t> order(runs_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return runs_[a].address < runs_[b].address; });
  struct Joined {
    uint32_t address;
    size_t offset;
    uint64_t length;
  };
  std::vector<Joined> joined;
  std::vector<uint8_t> store;
  store.reserve(bytes_.size());
  for (const size_t index : order) {
    const Run& run = runs_[index];
    const uint8_t* from = bytes_.data() + run.offset;
    if (joined.empty() || EndOf(joined.back().address, joined.back().length) < run.address) {
      joined.push_back({run.address, store.size(), 0});
    }
    Joined& last = joined.back();
    const uint64_t lastEnd = EndOf(last.address, last.length);
    const uint64_t runEnd = EndOf(run.address, run.length);
    const size_t overlap = static_cast<size_t>(std::min(lastEnd, runEnd) - run.address);
    const uint8_t* there = store.data() + last.offset + (run.address - last.address);
    const auto differ = std::mismatch(from, from + overlap, there);
    if (differ.first != from + overlap)
      return run.address + static_cast<uint32_t>(differ.first - from);
    if (runEnd > lastEnd) {
      store.insert(store.end(), from + overlap, from + run.length);
      last.length = runEnd - last.address;
    }
  }
  image.bytes = std::move(store);
  image.segments.reserve(joined.size());
  for (const Joined& j : joined)
    image.segments.push_back(
        {j.address, {image.bytes.data() + j.offset, static_cast<size_t>(j.length)}});
  return std::nullopt;
}

}  // namespace corvane
