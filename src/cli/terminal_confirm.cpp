#include "cli/terminal_confirm.h"

#include <cstdio>
#include <optional>

#include "cli/interrupt_watch.h"
#include "cli/platform.h"

namespace corvane::cli {

bool ConfirmOnTerminal(const std::string& question) {
  if (!StandardInputIsTerminal()) {
    std::fprintf(stderr, "%s\nНет терминала для ответа: подтвердите параметром --yes\n",
                 question.c_str());
    return false;
  }
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  // A stop request (Ctrl-C) while the question waits is a no.
  const std::optional<std::string> reply = ReadAnswerLine(16, InterruptWatch::Stopped);
  if (!reply) {
    std::fputc('\n', stderr);
    return false;
  }
  return reply->starts_with("y") || reply->starts_with("Y") || reply->starts_with("д") ||
         reply->starts_with("Д");
}

}  // namespace corvane::cli
