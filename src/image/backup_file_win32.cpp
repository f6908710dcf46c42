// The file a read writes, on Windows: a temporary file of its own beside the
// target and a rename over the target (which replaces a file) once it is whole.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "image/backup_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReasonOf(const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
    return "папка не найдена";
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return "нет прав на запись в папку";
  if (ec == std::errc::is_a_directory) return "это папка, а не файл";
  if (ec == std::errc::no_space_on_device) return "нет места на диске";
  if (ec == std::errc::read_only_file_system) return "диск только для чтения";
  return ec.message();
}

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string suffix;
  for (int i = 0; i < 6; ++i)
    suffix += kLetters[pick(device)];
  return suffix;
}

}  // namespace

HexFileOutput::~HexFileOutput() {
  if (!open_) return;
  std::error_code ec;
  fs::remove(PathOf(partPath_), ec);
}

bool HexFileOutput::Open(const std::string& path, std::string& reason) {
  fs::path target = PathOf(path);
  std::error_code ec;
  if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
  const fs::file_status status = fs::status(target, ec);
  if (fs::is_directory(status)) {
    reason = "это папка, а не файл";
    return false;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    reason = "это не обычный файл (устройство, канал или сокет)";
    return false;
  }
  if (fs::exists(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    reason = "нет прав на запись в файл";
    return false;
  }
  target_ = Utf8Of(target);
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < kNameAttempts && !open_; ++attempt) {
    const fs::path part = folder / PathOf("." + Utf8Of(target.filename()) + "." + RandomSuffix());
    if (fs::exists(part, ec)) continue;
    errno = 0;
    std::ofstream file(part, std::ios::binary);
    if (!file) {
      reason = ReasonOf(std::error_code(errno != 0 ? errno : EACCES, std::generic_category()));
      return false;
    }
    partPath_ = Utf8Of(part);
    open_ = true;
  }
  if (!open_) reason = "не удалось выбрать имя временного файла";
  return open_;
}

bool HexFileOutput::Commit(const std::string& text, std::string& reason) {
  if (!open_) return false;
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
  fs::rename(PathOf(partPath_), PathOf(target_), ec);
  if (ec) {
    reason = ReasonOf(ec);
    return false;
  }
  open_ = false;
  return true;
}

}  // namespace corvane
