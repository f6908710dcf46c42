// A simulated V20 board console: the activation prompt, the boot text, the
// system menu and its two prompts for the Wi-Fi network name and key, with
// faults on request. V20SimEngine is the pure console (bytes in, timed pieces
// of output out); ServeV20Sim drives it over a pseudo-terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::sim {

class PtyBoard;

// The console's line rate.
inline constexpr uint32_t kV20BaudRate = 57600;

struct V20SimFaults {
  bool silent = false;                // answers nothing at all
  std::optional<int> silentAfterKey;  // answers nothing from the k-th menu key on (1 = first)
  std::optional<int> unplugAfterKey;  // the adapter is pulled at the k-th menu key
  bool zeroByte = false;              // a 0 byte in the boot text
  std::optional<int> slowMs;          // this pause before every piece of output
  bool echo = false;                  // echoes the network name and key as they are typed
  std::optional<int> echoKeyFirst;    // echoes only the first N characters of the key typed
  std::optional<int> stallInKey;      // echoes the key as typed, silent after its N-th character
  std::optional<int> bootLog;         // N bytes of kernel lines before the first activation prompt
  // Echoes the key as typed, says it once more at once, then repeats it in its
  // own words in Windows-1251: "Ключ сети: «KEY» сохранён", "Пароль—KEY—ок",
  // "key=KEYOK".
  bool repeatKey = false;
  // As a board behind a USB adapter shows: every typed character echoed (a
  // carriage return as CR LF), every answer in pieces of a few bytes with
  // pauses between them.
  bool usb = false;
};

// Parses one fault: "silent", "silent-after:K", "unplug-after:K", "zero",
// "slow[:MS]" (800 ms when MS is left out), "echo", "echo-part:N", "stall-in-key:N",
// "boot-log[:N]" (3000 bytes when N is left out), "repeat-key" or "usb". False on
// anything else.
bool ParseV20SimFault(const std::string& text, V20SimFaults& faults);

// What the board was sent.
struct V20SimRecord {
  std::string received;             // every byte, in order
  std::string keys;                 // the menu keys, in order
  std::optional<std::string> ssid;  // the last network name entered
  std::optional<std::string> key;   // the last network key entered
};

// Output of the board: `bytes` leave it `delay` after the previous piece.
struct V20SimPiece {
  std::chrono::milliseconds delay{0};
  std::string bytes;
};

class V20SimEngine {
 public:
  explicit V20SimEngine(V20SimFaults faults = {});

  // Takes bytes from the host and returns the console's answer to them.
  std::vector<V20SimPiece> Feed(const uint8_t* data, size_t count);
  std::vector<V20SimPiece> Feed(const std::string& data) {
    return Feed(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }

  const V20SimRecord& record() const { return record_; }
  // A fault has pulled the adapter.
  bool unplugRequested() const { return unplug_; }

 private:
  enum class State : uint8_t { Inactive, Activation, MenuQuestion, Menu, Ssid, Key, Shell };

  void OnByte(char byte, std::vector<V20SimPiece>& out);
  void OnLine(const std::string& line, std::vector<V20SimPiece>& out);
  void OnMenuKey(const std::string& line, std::vector<V20SimPiece>& out);
  // Queues text as a UART delivers it: in pieces, with short pauses.
  void Say(const std::string& text, std::vector<V20SimPiece>& out);
  std::chrono::milliseconds NextPause(int shortest, int longest);

  V20SimFaults faults_;
  V20SimRecord record_;
  State state_ = State::Inactive;
  std::string line_;
  int keyCount_ = 0;
  bool booted_ = false;   // the boot log went out (once)
  bool stalled_ = false;  // silent from here on; what was said before still goes out
  bool silent_ = false;
  bool unplug_ = false;
  uint32_t noise_ = 0x2545F491;
};

// Serves the engine on a board until stop is set, the board fails, or a fault
// pulls the adapter. Output is paced at the console's line rate; stop is looked
// at every 100 ms and between pieces of output.
void ServeV20Sim(PtyBoard& board, V20SimEngine& engine, const std::atomic<bool>& stop);

}  // namespace corvane::sim
