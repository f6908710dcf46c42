#include "image/hex_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace corvane {
namespace {

constexpr size_t kRecordBytes = 16;

void PutRecord(std::string& text, uint8_t type, uint16_t offset, const uint8_t* data,
               size_t count) {
  char field[16];
  uint8_t sum = static_cast<uint8_t>(count + (offset >> 8) + (offset & 0xFF) + type);
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(count),
                static_cast<unsigned>(offset), static_cast<unsigned>(type));
  text += field;
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(data[i]));
    text += field;
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  std::snprintf(field, sizeof field, "%02X\n", static_cast<unsigned>((0x100 - sum) & 0xFF));
  text += field;
}

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string ReasonOf(const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
    return "папка не найдена";
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return "нет прав на запись";
  if (ec == std::errc::is_a_directory) return "это папка, а не файл";
  if (ec == std::errc::no_space_on_device) return "нет места на диске";
  if (ec == std::errc::read_only_file_system) return "диск только для чтения";
  return ec.message();
}

}  // namespace

std::string HexFileText(const std::vector<HexSegment>& segments,
                        std::optional<uint32_t> startAddress) {
  std::string text;
  uint32_t upper = 0;  // the upper half every file starts with
  for (const HexSegment& segment : segments) {
    for (size_t i = 0; i < segment.data.size();) {
      const uint32_t address = segment.address + static_cast<uint32_t>(i);
      const size_t count =
          std::min(segment.data.size() - i, kRecordBytes - address % kRecordBytes);
      if (address >> 16 != upper) {
        upper = address >> 16;
        const uint8_t high[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
        PutRecord(text, 0x04, 0, high, 2);
      }
      PutRecord(text, 0x00, static_cast<uint16_t>(address), segment.data.data() + i, count);
      i += count;
    }
  }
  if (startAddress) {
    const uint8_t start[4] = {static_cast<uint8_t>(*startAddress >> 24),
                              static_cast<uint8_t>(*startAddress >> 16),
                              static_cast<uint8_t>(*startAddress >> 8),
                              static_cast<uint8_t>(*startAddress)};
    PutRecord(text, 0x05, 0, start, 4);
  }
  PutRecord(text, 0x01, 0, nullptr, 0);
  return text;
}

HexFileOutput::~HexFileOutput() {
  if (!open_) return;
  std::error_code ec;
  std::filesystem::remove(PathOf(partPath_), ec);
}

bool HexFileOutput::Open(const std::string& path, std::string& reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(PathOf(path), ec)) {
    reason = "это папка, а не файл";
    return false;
  }
  path_ = path;
  partPath_ = path + ".part";
  errno = 0;
  std::ofstream file(PathOf(partPath_), std::ios::binary | std::ios::trunc);
  if (!file) {
    reason = ReasonOf(std::error_code(errno != 0 ? errno : EACCES, std::generic_category()));
    return false;
  }
  open_ = true;
  return true;
}

bool HexFileOutput::Commit(const std::string& text, std::string& reason) {
  {
    errno = 0;
    std::ofstream file(PathOf(partPath_), std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
      reason = ReasonOf(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(PathOf(partPath_), PathOf(path_), ec);
  if (ec) {
    // Where a rename does not replace a file, the old one goes first.
    std::error_code removed;
    std::filesystem::remove(PathOf(path_), removed);
    ec.clear();
    std::filesystem::rename(PathOf(partPath_), PathOf(path_), ec);
  }
  if (ec) {
    reason = ReasonOf(ec);
    return false;
  }
  open_ = false;
  return true;
}

}  // namespace corvane
