// SHA-256 (FIPS 180-4), for naming a firmware file in the history by its
// content: the same digest `sha256sum` prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class Sha256 {
 public:
  Sha256();
  void Add(const void* data, size_t size);
  void Add(std::string_view text) { Add(text.data(), text.size()); }
  // The digest as 64 lower-case hex digits; the object is used up.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pendingSize_ = 0;
  uint64_t totalBytes_ = 0;
};

// The digest of a file's bytes; empty when the file is no regular file (a
// FIFO, a device), cannot be read or holds more than kFileSha256Limit bytes
// (no firmware file is that large). The path is UTF-8.
inline constexpr uint64_t kFileSha256Limit = uint64_t{64} << 20;
std::string FileSha256(const std::string& path);

}  // namespace corvane
