// The file a read writes, on Windows: a temporary file of its own beside the
// target and a rename over the target (which replaces a file) once it is whole.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include <windows.h>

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
    std::string name = ".";
    name += Utf8Of(target.filename());
    name += '.';
    name += RandomSuffix();
    const fs::path part = folder / PathOf(name);
    // CREATE_NEW: a name another run (or the user) holds is never taken over.
    const HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)
        reason = "папка не найдена";
      else if (error == ERROR_ACCESS_DENIED)
        reason = "нет прав на запись в папку";
      else if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        reason = "нет места на диске";
      else if (error == ERROR_WRITE_PROTECT)
        reason = "диск только для чтения";
      else
        reason = std::system_category().message(static_cast<int>(error));
      return false;
    }
    CloseHandle(file);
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
