#include "cli/terminal_confirm.h"

#include <cstdio>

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
  char answer[16] = {};
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) return false;
  const std::string reply(answer);
  return reply.starts_with("y") || reply.starts_with("Y") || reply.starts_with("д") ||
         reply.starts_with("Д");
}

}  // namespace corvane::cli
