// The history file on Windows: %LOCALAPPDATA%\Corvane Programmer, appends
// with FILE_APPEND_DATA in one WriteFile, each append and rotation under a
// named mutex.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <string>

#include "report/history.h"

namespace corvane::history_platform {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Shared for reading, writing and deleting, so that others may append and
// rotate meanwhile; read as well, for the last byte.
HANDLE OpenForAppend(const std::filesystem::path& file) {
  return CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr const char* kNotARegularFile =
    "это не обычный файл (канал или устройство): удалите его, журнал начнётся заново";

// A pipe or a device in the file's place would hold a write or a read.
bool IsDiskFile(HANDLE handle) {
  return GetFileType(handle) == FILE_TYPE_DISK;
}

// A line end first when the file's last line has none.
std::string MendedLine(HANDLE handle, const std::string& text) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size) || size.QuadPart == 0) return text;
  const auto lastAt = static_cast<uint64_t>(size.QuadPart - 1);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(lastAt & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(lastAt >> 32);
  char last = '\n';
  DWORD got = 0;
  if (ReadFile(handle, &last, 1, &got, &at) && got == 1 && last != '\n') return "\n" + text;
  return text;
}

std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string utf8;
  if (length > 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                        nullptr);
  }
  if (text != nullptr) LocalFree(text);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
    utf8.pop_back();
  return utf8.empty() ? "ошибка " + std::to_string(code) : utf8;
}

uint64_t SizeOf(const std::filesystem::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The history's named mutex, held while one line goes in. A handle opened for
// FILE_APPEND_DATA alone appends atomically on Windows, but Wine's emulation
// of it was seen losing a line to a writer appending at the same moment;
// holding the mutex makes every append and rotation one at a time everywhere.
class HistoryLock {
 public:
  HistoryLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\CorvaneProgrammerHistory")) {
    if (!mutex_.valid()) return;
    const DWORD waited = WaitForSingleObject(mutex_.get(), 5000);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~HistoryLock() {
    if (held_) ReleaseMutex(mutex_.get());
  }
  bool held() const { return held_; }
  HistoryLock(const HistoryLock&) = delete;
  HistoryLock& operator=(const HistoryLock&) = delete;

 private:
  Handle mutex_;
  bool held_ = false;
};

// Called under the lock: a second process that found the same file full
// looks at its size again and leaves the new one.
void RotateIfFull(const std::filesystem::path& file, uint64_t rotateAt) {
  if (SizeOf(file) < rotateAt) return;
  std::filesystem::path older = file;
  older += ".1";
  MoveFileExW(file.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

std::filesystem::path StateFolder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || local[0] == L'\0') return {};
  return std::filesystem::path(local) / L"Corvane Programmer";
}

std::string AppendLine(const std::filesystem::path& file, const std::string& text,
                       uint64_t rotateAt) {
  const HistoryLock lock;
  if (lock.held()) RotateIfFull(file, rotateAt);
  const Handle handle(OpenForAppend(file));
  if (!handle.valid()) return SystemText(GetLastError());
  if (!IsDiskFile(handle.get())) return kNotARegularFile;
  const std::string line = MendedLine(handle.get(), text);
  DWORD written = 0;
  if (!WriteFile(handle.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
    return SystemText(GetLastError());
  if (written != line.size()) return "запись не полная";
  return {};
}

std::string ReadAll(const std::filesystem::path& file, std::string& text) {
  text.clear();
  const Handle handle(CreateFileW(file.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return SystemText(code);
  }
  if (!IsDiskFile(handle.get())) return kNotARegularFile;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr))
      return SystemText(GetLastError());
    if (got == 0) return {};
    text.append(buffer, got);
  }
}

std::tm LocalTimeNow(long& offsetMinutes) {
  const __time64_t now = _time64(nullptr);
  std::tm local{};
  _localtime64_s(&local, &now);
  std::tm copy = local;
  offsetMinutes = static_cast<long>((_mkgmtime64(&copy) - now) / 60);
  return local;
}

}  // namespace corvane::history_platform
