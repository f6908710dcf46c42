// The DTR and RTS sequences a run plays around itself, as the user writes them:
// a wiring's name (rts-boot0, dtr-boot0, dtr-mclr) or steps written out
// (rts=0,dtr=1:100,dtr=0), one to enter the bootloader before the run and one
// to leave it afterwards. The command's --boot and --after and the desktop
// program's stored setting are read by the same function.
#pragma once

#include <optional>
#include <string>

#include "serial/modem_lines.h"

namespace corvane {

struct BootLineTexts {
  std::string enter;  // empty: the lines are left alone before the run
  std::string leave;  // empty: the lines are left alone after it
};

// The sequences the texts name. None when one is neither a wiring nor steps
// that can be played, with error saying so in the user's words; the field is
// named as the front end shows it (enterName, leaveName: "--boot", "--after").
std::optional<BootLines> ParseBootLineTexts(const BootLineTexts& texts,
                                            const std::string& enterName,
                                            const std::string& leaveName, std::string& error);

// True when the sequences do nothing (no run needs them).
inline bool NoBootLines(const BootLines& lines) {
  return lines.enter.steps.empty() && lines.leave.steps.empty();
}

}  // namespace corvane
