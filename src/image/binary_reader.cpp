#include "image/binary_reader.h"

#include <algorithm>
#include <memory>

#include "image/hex_file.h"

namespace corvane {
namespace {

ReadResult Failed(ByteImage& image, const std::string& path, const std::string& reason) {
  image.failure = path + ": " + reason;
  return READ_FAILED;
}

}  // namespace

ReadResult ReadBinaryFileBytes(const std::string& path, uint32_t address, ByteImage& image,
                               const HexStopCheck& stop) {
  image = ByteImage();
  std::string reason;
  const std::unique_ptr<HexByteSource> file = OpenHexFile(path, reason);
  if (!file) return Failed(image, path, reason);
  const uint64_t room = uint64_t{0x100000000} - address;
  image.bytes.reserve(static_cast<size_t>(std::min({file->SizeHint(), room, kMaxHexFileBytes})));
  char buffer[64 * 1024];
  for (;;) {
    if (stop && stop()) return READ_STOPPED;
    const ptrdiff_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return Failed(image, path, "файл не читается");
    if (got == 0) break;
    image.bytes.insert(image.bytes.end(), buffer, buffer + got);
    if (image.bytes.size() > kMaxHexFileBytes)
      return Failed(image, path, "файл больше 64 МиБ, а файлы прошивки меньше");
    if (image.bytes.size() > room)
      return Failed(image, path, "файл с этого адреса выходит за конец адресного пространства");
  }
  // Nothing to write or compare: said as it is, not as a file that fits no chip.
  if (image.bytes.empty()) return Failed(image, path, "файл пуст, в нём нет данных");
  image.segments.push_back({address, image.bytes});
  return READ_OK;
}

}  // namespace corvane
