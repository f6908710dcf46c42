#include <string.h>

#include "report/system_error_text.h"

namespace corvane {

// The C library of Windows has its error texts in English only.
std::string SystemErrnoText(int code) {
  const char* text = strerror(code);
  return text != nullptr ? text : "";
}

}  // namespace corvane
