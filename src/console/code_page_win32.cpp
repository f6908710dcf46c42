// Code-page conversion with MultiByteToWideChar and WideCharToMultiByte.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "console/code_page.h"

namespace corvane {
namespace {

// "CP1251", "1251" or "WINDOWS-1251" name code page 1251; 0 when unknown.
UINT CodePageNumber(const std::string& name) {
  std::string digits;
  for (const char c : name) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.empty()) return 0;
  const auto number = static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
  return IsValidCodePage(number) ? number : 0;
}

std::wstring Widen(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const bool utf8 = codePage == CP_UTF8;
  const char* fallback = utf8 ? nullptr : "?";
  const int length =
      WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, fallback, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), length, fallback, nullptr);
  return text;
}

}  // namespace

bool IsKnownCodePage(const std::string& codePage) {
  return CodePageNumber(codePage) != 0;
}

std::string ToConsoleText(std::string_view utf8, const std::string& codePage) {
  const UINT number = CodePageNumber(codePage);
  return Narrow(Widen(utf8, CP_UTF8), number != 0 ? number : 20127);  // 20127: US-ASCII
}

std::string FromConsoleText(std::string_view text, const std::string& codePage) {
  const UINT number = CodePageNumber(codePage);
  return Narrow(Widen(text, number != 0 ? number : 20127), CP_UTF8);
}

}  // namespace corvane
