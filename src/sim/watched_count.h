// A count a simulated board's thread keeps and a test reads while the board is
// served: atomic, yet copied and moved with the engine that holds it.
#pragma once

#include <atomic>
#include <cstddef>

namespace corvane::sim {

class WatchedCount {
 public:
  WatchedCount() = default;
  WatchedCount(const WatchedCount& other) : value_(other.value_.load()) {}
  WatchedCount& operator=(const WatchedCount& other) {
    value_ = other.value_.load();
    return *this;
  }

  size_t operator++() { return ++value_; }
  size_t operator+=(size_t n) { return value_ += n; }
  size_t load() const { return value_.load(); }

 private:
  std::atomic<size_t> value_{0};
};

}  // namespace corvane::sim
