// One run of the device settings page: set the Wi-Fi network of a V20 board.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/report.h"
#include "serial/serial_port.h"

namespace corvane {

struct ConfigJob {
  std::array<char, 2048> receiveBuffer{};  // received text not yet consumed, 0-terminated
  uint32_t receivedCount = 0;              // bytes held (0 to 2047)
  SerialPort port;                         // the console port, closed outside a run
  LogWindow* logWindow = nullptr;          // UM_LOG
  ConfigPageWindow* pageWindow = nullptr;  // UM_CONFIG_DONE
  std::string ssid;                        // UTF-8, sent in the console's code page
  std::string key;                         // UTF-8, never logged
  std::vector<int32_t> menuKeys;           // the menu keys to send, in order
  int32_t portNumber = 0;                  // the COM port of the log lines; below 1 is rejected
  std::string portDevice;                  // what to open, as ResolvePort gave it
  std::function<int()> stopCheck;          // non-zero ends the run at its next safe point
  PortTrace* trace = nullptr;       // sees every byte on the port (the command's serial trace)
  bool verbose = false;             // "Подробно"
  std::string codePage = "CP1251";  // the console's 8-bit code page
  std::string receivedTail;         // last bytes received, to mask a key split across reads
};

// The menu keys of an interface mode: RsGate '5', '6', 'e', 'g', 'h'; otherwise
// (PPPoS, or no choice) '8', '3', 'f'.
std::vector<int32_t> MenuKeysFor(bool rsGate);

// The worker procedure of a run; ends with exactly one pageWindow->ConfigDone(job).
int RunConfigJob(ConfigJob& job);

}  // namespace corvane
