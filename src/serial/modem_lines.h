// Putting a board into its bootloader and out again through the port's DTR and
// RTS lines, as esptool's --before/--after and stm32flash's -i do: a sequence of
// steps, each one line set on or off and a pause after it, played on an open
// port. Sequences are named after the usual wirings or written out:
//
//   rts=0,dtr=1:100,dtr=0:50
//
// sets RTS off, DTR on, waits 100 ms, sets DTR off and waits 50 ms. "on" is the
// line asserted: on a USB-UART adapter's TTL pins (RTS#, DTR#) a low level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_port.h"

namespace corvane {

struct ModemLineStep {
  ModemLine line = ModemLine::Dtr;
  bool on = false;
  uint32_t pauseMs = 0;  // after the line is set
};

struct ModemLineSequence {
  std::string name;  // the wiring's name, or empty for one written out
  std::vector<ModemLineStep> steps;
};

// What a run does with the lines: enter before its first byte, leave before
// it lets the port go. An empty sequence leaves the lines alone.
struct BootLines {
  ModemLineSequence enter;
  ModemLineSequence leave;
};

// A named wiring: how to enter the bootloader and how to leave it to the
// program in flash.
struct ModemLineWiring {
  std::string_view name;
  std::string_view wiring;  // what goes where, for the help
  std::string_view enter;
  std::string_view leave;
};

// The pins are driven straight by the adapter's TTL outputs (a line that is on
// pulls its pin low).
inline constexpr ModemLineWiring kModemLineWirings[] = {
    {"rts-boot0", "STM32: RTS к BOOT0, DTR к NRST", "rts=0,dtr=1:100,dtr=0:50",
     "rts=1,dtr=1:100,dtr=0"},
    {"dtr-boot0", "STM32: DTR к BOOT0, RTS к NRST", "dtr=0,rts=1:100,rts=0:50",
     "dtr=1,rts=1:100,rts=0"},
    {"dtr-mclr", "PIC24F: DTR к MCLR", "dtr=1:100,dtr=0:100", "dtr=1:100,dtr=0"},
};

// No pause is longer, and no sequence has more steps.
inline constexpr uint32_t kMaxModemLinePauseMs = 10000;
inline constexpr size_t kMaxModemLineSteps = 32;

// Reads a wiring's name (its enter or leave sequence, as `leaving` says) or a
// sequence written out. None when the text is neither, with `error` saying
// what is wrong, in the user's words.
std::optional<ModemLineSequence> ParseModemLines(std::string_view text, bool leaving,
                                                 std::string& error);

// The steps written out, as ParseModemLines reads them: "rts=0,dtr=1:100".
std::string ModemLinesText(const ModemLineSequence& sequence);

// Sets each line in turn and waits each pause. False at the first line the port
// refuses, with LastPortError() telling why.
bool PlayModemLines(SerialPort& port, const ModemLineSequence& sequence);

}  // namespace corvane
