#include <locale.h>
#include <string.h>

#include "report/system_error_text.h"

namespace corvane {

std::string SystemErrnoText(int code) {
  // The user's locale as the environment names it, whatever the program set
  // with setlocale; "C" when that locale is not installed.
  locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr))
    user = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return {};
  const char* text = strerror_l(code, user);
  std::string copy = text != nullptr ? text : "";
  freelocale(user);
  return copy;
}

}  // namespace corvane
