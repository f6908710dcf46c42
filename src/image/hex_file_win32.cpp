#include <windows.h>

#include <string>

#include "image/hex_file.h"

namespace corvane {
namespace {

class Win32FileSource : public HexByteSource {
 public:
  explicit Win32FileSource(HANDLE file) : file_(file) {}
  ~Win32FileSource() override { CloseHandle(file_); }
  Win32FileSource(const Win32FileSource&) = delete;
  Win32FileSource& operator=(const Win32FileSource&) = delete;

  ptrdiff_t Read(char* into, size_t size) override {
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(file_, into, want, &got, nullptr)) return -1;
    return static_cast<ptrdiff_t>(got);
  }

  bool Rewind() override {
    LARGE_INTEGER start{};
    return SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) != 0;
  }

  uint64_t SizeHint() const override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size) || size.QuadPart < 0) return 0;
    return static_cast<uint64_t>(size.QuadPart);
  }

 private:
  HANDLE file_;
};

std::wstring Utf16(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), n);
  return wide;
}

}  // namespace

// Opened by its UTF-16 name so folders outside the ANSI code page work; others
// may go on reading and writing the file meanwhile.
// Only a file on disk is taken: a folder, a device ("NUL", "COM1") or a pipe is
// refused, the folder before it is opened (CreateFileW refuses folders with a
// bare "access denied"), the others by the type of what was opened.
std::unique_ptr<HexByteSource> OpenHexFile(const std::string& path, std::string& reason) {
  const std::wstring wide = Utf16(path);
  if (wide.empty()) {
    reason = "файл не найден";
    return nullptr;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = "это папка, а не файл";
    return nullptr;
  }
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      reason = "файл не найден";
    } else if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      reason = "нет прав на чтение файла";
    } else {
      reason = "файл не открывается (ошибка " + std::to_string(error) + ")";
    }
    return nullptr;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    reason = "это не обычный файл";
    return nullptr;
  }
  return std::make_unique<Win32FileSource>(file);
}

}  // namespace corvane
