#include "ui/display_check.h"

namespace corvane {

// A Windows session always has a desktop to show windows on.
bool DisplayAvailable(int, char**) {
  return true;
}

const char* NoDisplayText() {
  return "";
}

}  // namespace corvane
