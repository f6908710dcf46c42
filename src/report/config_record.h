// One "Установить" request of the device settings page: set the Wi-Fi network
// of a V20 board. It carries only what the caller asks for; the run keeps its
// working state (the port, the received text) to itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/report.h"

namespace corvane {

class PortTrace;

// Owned by the page (or the command) and filled before each run; the run only
// reads it, and only while it is on.
struct ConfigJob {
  LogWindow* logWindow = nullptr;          // UM_LOG
  ConfigPageWindow* pageWindow = nullptr;  // UM_CONFIG_DONE
  std::string ssid;                        // UTF-8, sent in the console's code page
  std::string key;                         // UTF-8, never logged
  std::vector<int32_t> menuKeys;           // the menu keys to send, in order
  int32_t portNumber = 0;                  // the COM port of the log lines; below 1 is rejected
  std::string portDevice;                  // what to open, as ResolvePort gave it
  std::function<bool()> stopCheck;         // true ends the run at its next safe point
  PortTrace* trace = nullptr;       // sees every byte on the port (the command's serial trace)
  bool verbose = false;             // "Подробно"
  std::string codePage = "CP1251";  // the console's 8-bit code page
};

}  // namespace corvane
