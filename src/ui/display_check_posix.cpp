/*
 * Decides from the environment and the arguments alone, without connecting to a display, so a
 * stale DISPLAY still counts.
 */
#include <cstdlib>
#include <cstring>

#include "ui/display_check.h"

namespace corvane {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value != nullptr && *value != '\0';
}

}  // namespace

bool DisplayAvailable(int argc, char** argv) {
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i) {
    // Ten characters take in the equals sign: "-platform=offscreen" matches, "-platformtheme" does
    // not.
    if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
      return true;
  }
  return false;
}

const char* NoDisplayText() {
  return "corvane_prog: нет графического дисплея (не заданы DISPLAY и WAYLAND_DISPLAY), "
         "окно программы показать негде.\n"
         "Запустите программу в графическом сеансе; в терминале те же действия выполняет "
         "команда corvane (corvane --help).\n";
}

}  // namespace corvane
