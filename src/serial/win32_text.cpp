#include "serial/win32_text.h"

#include "report/system_error_text.h"

namespace corvane {

std::wstring Utf16FromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8FromUtf16(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

namespace {

// The system's text in one language (0: the system's own order of choice).
std::string FormatMessageIn(DWORD code, DWORD language) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string utf8 = Utf8FromUtf16(text);
  LocalFree(buffer);
  return utf8;
}

}  // namespace

std::string SystemMessageText(DWORD code) {
  // The user's display language, as the system's own tools speak to them;
  // where the system has no text in it, the system's choice.
  std::string text = FormatMessageIn(code, GetUserDefaultUILanguage());
  if (text.empty()) text = FormatMessageIn(code, 0);
  if (HasCyrillic(text)) return text;
  // A system without Russian: our own words for the common reasons.
  if (const char* own = RussianWin32ErrorText(code)) return own;
  return text;
}

}  // namespace corvane
