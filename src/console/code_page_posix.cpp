// Code-page conversion with iconv.
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstddef>

#include "console/code_page.h"
#include "console/code_page_fallback.h"

namespace corvane {
namespace {

// One iconv conversion state, closed on every path.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts `in` whole; where a piece cannot be converted, writes "?" and skips
// the piece (`skip` tells how long it is).
template <typename SkipLength>
std::string Convert(const Converter& converter, std::string_view in, SkipLength skip) {
  std::string out;
  char* source = const_cast<char*>(in.data());
  size_t left = in.size();
  char chunk[256];
  while (left > 0) {
    char* target = chunk;
    size_t room = sizeof chunk;
    const size_t done = iconv(converter.get(), &source, &left, &target, &room);
    out.append(chunk, static_cast<size_t>(target - chunk));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ: a character the target lacks or a malformed byte; EINVAL: an
    // incomplete sequence at the end.
    out += '?';
    const size_t length = std::min(left, skip(static_cast<unsigned char>(*source)));
    source += length;
    left -= length;
  }
  return out;
}

}  // namespace

bool IsKnownCodePage(const std::string& codePage) {
  return Converter(codePage.c_str(), "UTF-8").ok();
}

std::string ToConsoleText(std::string_view utf8, const std::string& codePage) {
  const Converter converter(codePage.c_str(), "UTF-8");
  if (!converter.ok()) return AsciiOnly(utf8, true);
  return Convert(converter, utf8, Utf8Length);
}

std::string FromConsoleText(std::string_view text, const std::string& codePage) {
  const Converter converter("UTF-8", codePage.c_str());
  if (!converter.ok()) return AsciiOnly(text, false);
  return Convert(converter, text, [](unsigned char) -> size_t { return 1; });
}

}  // namespace corvane
