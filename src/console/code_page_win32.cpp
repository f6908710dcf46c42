// Code-page conversion with MultiByteToWideChar and WideCharToMultiByte.
//
// Windows converts too kindly for a console conversation: it maps "é" to "e"
// in Windows-1251 (best fit), passes the unassigned byte 0x98 through as the
// control character U+0098, and a made-up name would fall back to a page of
// look-alikes. Each of those becomes "?" here, as with iconv.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

#include "console/code_page.h"
#include "console/code_page_fallback.h"

namespace corvane {
namespace {

struct NamedPage {
  std::string_view name;
  UINT number;
};

// Names the iconv twin knows that carry no Windows number.
constexpr NamedPage kNamedPages[] = {
    {"UTF-8", CP_UTF8},    {"KOI8-R", 20866},     {"KOI8-U", 21866},      {"ISO-8859-1", 28591},
    {"ISO-8859-2", 28592}, {"ISO-8859-5", 28595}, {"ISO-8859-15", 28605}, {"MACCYRILLIC", 10007},
};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A number that is the whole rest of the name.
UINT WholeNumber(std::string_view digits) {
  UINT number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

// "CP1251", "WINDOWS-1251", "IBM866" or "1251"; a known iconv name; 0 for
// anything else, and for a number the system has no table for.
UINT CodePageNumber(const std::string& name) {
  const std::string upper = Upper(name);
  for (const NamedPage& page : kNamedPages) {
    if (upper == page.name) return page.number;
  }
  std::string_view digits = upper;
  for (const std::string_view prefix : {"WINDOWS-", "CP", "IBM"}) {
    if (digits.starts_with(prefix)) {
      digits.remove_prefix(prefix.size());
      break;
    }
  }
  const UINT number = WholeNumber(digits);
  // 0 to 3 name "the current ANSI/OEM/Mac/thread page", not a table.
  if (number <= CP_THREAD_ACP) return 0;
  return IsValidCodePage(number) ? number : 0;
}

std::wstring Widen(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring(text.size(), L'?');
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

// An 8-bit page passes a byte it does not define through as a C1 control
// character; no page of ours defines one, so each is a "?".
void UnassignedToQuestionMarks(std::wstring& wide) {
  for (wchar_t& c : wide) {
    if (c >= 0x80 && c <= 0x9F) c = L'?';
  }
}

std::string NarrowToUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// Without best fit: a character the page lacks becomes "?" and nothing else
// stands in for it.
std::string NarrowToPage(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const char* fallback = "?";
  const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, fallback, nullptr);
  if (length <= 0) return std::string(wide.size(), '?');
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, text.data(), length,
                      fallback, nullptr);
  return text;
}

}  // namespace

bool IsKnownCodePage(const std::string& codePage) {
  return CodePageNumber(codePage) != 0;
}

std::string ToConsoleText(std::string_view utf8, const std::string& codePage) {
  const UINT number = CodePageNumber(codePage);
  if (number == 0) return AsciiOnly(utf8, true);
  // A byte that is not UTF-8 arrives as U+FFFD, which no 8-bit page holds.
  const std::wstring wide = Widen(utf8, CP_UTF8);
  if (number == CP_UTF8) return NarrowToUtf8(wide);
  return NarrowToPage(wide, number);
}

std::string FromConsoleText(std::string_view text, const std::string& codePage) {
  const UINT number = CodePageNumber(codePage);
  if (number == 0) return AsciiOnly(text, false);
  std::wstring wide = Widen(text, number);
  if (number != CP_UTF8) UnassignedToQuestionMarks(wide);
  return NarrowToUtf8(wide);
}

}  // namespace corvane
