/*
 * Simulates a controller's serial console: an activation prompt, boot text, a yes/no question and
 * a menu that takes single-letter actions plus a Wi-Fi name and key. ServeV20Sim reads bytes from
 * the board and passes them to Feed, which runs them one by one through OnByte; finished lines go
 * on to OnLine and, in the menu, to OnMenuKey. Replies are queued by Say as pieces with a delay
 * before each, and the serving loop does the waiting and sending. The engine itself never sleeps
 * or touches the board. Faults parsed from text change echo, pacing, silence and unplugging along
 * the way.
 */
#include "sim/v20_sim.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "sim/pty_board.h"

namespace corvane::sim {
namespace {

constexpr char kCtrlC = '\x03';

constexpr const char* kActivation = "^CPlease press Enter to activate this console.\r\n";

// The boot text is split in two so that the zero-byte fault can put a line of its own between the
// halves.
constexpr const char* kBootStart =
    "\r\n"
    "V20 controller, firmware 3.2.7 (build 2026-10-12)\r\n"
    "CPU: 240 MHz, RAM: 320 KB\r\n"
    "Mounting storage ... ok\r\n";
constexpr const char* kBootEnd =
    "Loading settings ... ok\r\n"
    "Starting network services ... ok\r\n"
    "Console ready.\r\n"
    "\r\n"
    "Open system menu? (Yes/No)\r\n"
    "Select action: ";

constexpr const char* kMenu =
    "\r\n"
    "===== System menu =====\r\n"
    "  1  Show status\r\n"
    "  2  Show network settings\r\n"
    "  3  Interface: PPPoS on the UART\r\n"
    "  5  Interface: RsGate\r\n"
    "  6  RsGate over Wi-Fi\r\n"
    "  8  Modem power on\r\n"
    "  e  Wi-Fi: station mode\r\n"
    "  f  Wi-Fi: off\r\n"
    "  g  Wi-Fi network name\r\n"
    "  h  Wi-Fi network key\r\n"
    "  s  Save and restart\r\n"
    "\r\n"
    "Select action: ";

constexpr const char* kMenuPrompt = "\r\nSelect action: ";

// The host collects only as far as it expects these prompts to end: 19 and 22
// bytes, counting the blank it leaves of the previous "Select action: ". So
// the board answers 'g' with a line feed and the prompt, and 'h' with the bare
// prompt, as the real one does.
constexpr const char* kSsidPrompt = "\nEnter WiFi SSID: ";
constexpr const char* kKeyPrompt = "Enter WiFi password: ";

// Longest piece Say makes without the usb fault: 100 characters with no line feed go out as 48, 48
// and 4.
constexpr size_t kPieceLimit = 48;
constexpr int kSlowDefaultMs = 800;
constexpr int kBootLogDefaultBytes = 3000;

// Kernel lines as a board still booting prints them, about `bytes` long.
std::string KernelLines(int bytes) {
  static constexpr const char* kLines[] = {
      "usb 1-1: new high-speed USB device number 2 using ehci-platform",
      "mmc0: new high speed SDHC card at address aaaa",
      "EXT4-fs (mmcblk0p2): mounted filesystem with ordered data mode",
      "random: crng init done",
      "wlan0: link is not ready",
  };
  std::string text;
  for (unsigned n = 0; text.size() < static_cast<size_t>(bytes); ++n) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%5u.%06u] ", n / 7, (n * 104729u) % 1000000u);
    text += stamp;
    text += kLines[n % std::size(kLines)];
    text += "\r\n";
  }
  return text;
}

// A chatty firmware's answer to a new key, in Windows-1251: the key straight
// after its echo, then in quotes, between dashes and glued to a word.
std::string KeyRepeated(const std::string& key) {
  return key + "\r\n\xCA\xEB\xFE\xF7 \xF1\xE5\xF2\xE8: \xAB" + key +
         "\xBB \xF1\xEE\xF5\xF0\xE0\xED\xB8\xED\r\n\xCF\xE0\xF0\xEE\xEB\xFC\x97" + key +
         "\x97\xEE\xEA\r\nkey=" + key + "OK";
}

// Returns null for a key without a fixed reply, which OnMenuKey reports as an unknown action. The
// keys 'g' and 'h' are absent because OnMenuKey handles them first, as they change the state.
const char* ActionText(char key) {
  switch (key) {
    case '1':
      return "Status: running, uptime 00:01:12";
    case '2':
      return "Network: Wi-Fi station, not connected";
    case '3':
      return "Interface set to PPPoS";
    case '5':
      return "Interface set to RsGate";
    case '6':
      return "RsGate uses Wi-Fi";
    case '8':
      return "Modem power on";
    case 'e':
      return "Wi-Fi in station mode";
    case 'f':
      return "Wi-Fi off";
    case 's':
      return "Settings saved";
    default:
      return nullptr;
  }
}

bool ParseCount(const std::string& text, int& value) {
  // Six digits at most keep the value within 999999, so atoi cannot overflow. An empty text is
  // refused too, which makes "slow:" an error while plain "slow" takes the default. On failure
  // value is left alone.
  if (text.empty() || text.size() > 6) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  value = std::atoi(text.c_str());
  return true;
}

}  // namespace

// Sets one fault per call and leaves the others as they were, so repeated calls add up; a refused
// text changes nothing. Names that take no value are refused when a colon follows. The faults that
// count keys or key characters need at least 1, except echo-part, where 0 is accepted and echoes
// nothing.
bool ParseV20SimFault(const std::string& text, V20SimFaults& faults) {
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  const bool hasValue = colon != std::string::npos;
  const std::string value = hasValue ? text.substr(colon + 1) : std::string();
  int count = 0;
  if (!hasValue && name == "silent") {
    faults.silent = true;
  } else if (!hasValue && name == "zero") {
    faults.zeroByte = true;
  } else if (!hasValue && name == "echo") {
    faults.echo = true;
  } else if (!hasValue && name == "repeat-key") {
    faults.repeatKey = true;
  } else if (!hasValue && name == "usb") {
    faults.usb = true;
  } else if (name == "slow" && !hasValue) {
    faults.slowMs = kSlowDefaultMs;
  } else if (name == "slow" && ParseCount(value, count)) {
    faults.slowMs = count;
  } else if (name == "boot-log" && !hasValue) {
    faults.bootLog = kBootLogDefaultBytes;
  } else if (name == "boot-log" && ParseCount(value, count)) {
    faults.bootLog = count;
  } else if (name == "echo-part" && ParseCount(value, count)) {
    faults.echoKeyFirst = count;
  } else if (name == "stall-in-key" && ParseCount(value, count) && count > 0) {
    faults.stallInKey = count;
  } else if (name == "silent-after" && ParseCount(value, count) && count > 0) {
    faults.silentAfterKey = count;
  } else if (name == "unplug-after" && ParseCount(value, count) && count > 0) {
    faults.unplugAfterKey = count;
  } else {
    return false;
  }
  return true;
}

V20SimEngine::V20SimEngine(V20SimFaults faults) : faults_(faults), silent_(faults.silent) {}

std::vector<V20SimPiece> V20SimEngine::Feed(const uint8_t* data, size_t count) {
  std::vector<V20SimPiece> out;
  // Bytes after the one that pulls the adapter are neither recorded nor handled.
  for (size_t i = 0; i < count && !unplug_; ++i) {
    record_.received += static_cast<char>(data[i]);
    OnByte(static_cast<char>(data[i]), out);
  }
  // Silence that begins partway through this call also drops the answers queued for earlier bytes
  // of the same call. The bytes are still recorded and still move the state.
  if (silent_) out.clear();
  return out;
}

void V20SimEngine::OnByte(char byte, std::vector<V20SimPiece>& out) {
  // Ctrl-C works from every state and throws away a half-typed line. It does not reset the menu
  // key count, nor a silence or stall already begun. The kernel lines come only with the first
  // one.
  if (byte == kCtrlC) {
    line_.clear();
    state_ = State::Activation;
    if (faults_.bootLog && !booted_) Say(KernelLines(*faults_.bootLog), out);
    booted_ = true;
    Say(kActivation, out);  // it begins with the echo "^C"
    return;
  }
  // This echo covers every state after the first Ctrl-C, whatever the echo faults below say. It
  // comes before the state changes, so the echo precedes the reply.
  if (faults_.usb && state_ != State::Inactive)
    Say(byte == '\r' ? "\r\n" : std::string(1, byte), out);
  switch (state_) {
    case State::Inactive:
    case State::Shell:
      return;
    case State::Activation:
      if (byte != '\r') return;
      state_ = State::MenuQuestion;
      Say(kBootStart, out);
      // The explicit length 18 takes the text without its terminator; the zero byte is then
      // appended as a character, so it stays inside the string instead of ending it.
      if (faults_.zeroByte) Say(std::string("Checking flash ...", 18) + '\0' + " ok\r\n", out);
      Say(kBootEnd, out);
      return;
    default:
      break;
  }
  // Only the carriage return ends a line; dropping the line feed lets a host send CR LF without
  // producing a second, empty line.
  if (byte == '\n') return;
  if (byte != '\r') {
    line_ += byte;
    const bool typingSecret = state_ == State::Ssid || state_ == State::Key;
    const auto typed = static_cast<int>(line_.size());
    // Set before the echo below, so with a value of 3 the first three key characters are echoed
    // here and the fourth gets nothing. Say then stays mute, though the key is still collected and
    // recorded.
    if (state_ == State::Key && faults_.stallInKey && typed > *faults_.stallInKey) stalled_ = true;
    const bool echoed =
        (faults_.echo && typingSecret) ||
        (state_ == State::Key && faults_.echoKeyFirst && typed <= *faults_.echoKeyFirst) ||
        (state_ == State::Key && (faults_.stallInKey || faults_.repeatKey));
    if (echoed) Say(std::string(1, byte), out);
    return;
  }
  const std::string line = line_;
  line_.clear();
  OnLine(line, out);
}

void V20SimEngine::OnLine(const std::string& line, std::vector<V20SimPiece>& out) {
  switch (state_) {
    case State::MenuQuestion:
      if (line == "Yes" || line == "yes") {
        state_ = State::Menu;
        Say(kMenu, out);
      } else {
        // Any other answer, an empty line included, leads to the shell, which ignores input; only
        // Ctrl-C leads out of it.
        state_ = State::Shell;
        Say("\r\n# ", out);
      }
      return;
    case State::Menu:
      OnMenuKey(line, out);
      return;
    case State::Ssid:
      record_.ssid = line;
      state_ = State::Menu;
      Say(std::string("\r\nWiFi SSID saved") + kMenuPrompt, out);
      return;
    case State::Key:
      record_.key = line;
      state_ = State::Menu;
      // The key's characters were already echoed one by one as they came, so this text follows
      // directly on that echo.
      if (faults_.repeatKey) Say(KeyRepeated(line), out);
      Say(std::string("\r\nWiFi password saved") + kMenuPrompt, out);
      return;
    default:
      return;
  }
}

void V20SimEngine::OnMenuKey(const std::string& line, std::vector<V20SimPiece>& out) {
  if (line.empty()) {
    Say(kMenuPrompt, out);
    return;
  }
  if (line.size() != 1) {
    Say(std::string("\r\nUnknown action") + kMenuPrompt, out);
    return;
  }
  const char key = line[0];
  record_.keys += key;
  // Only one-character menu lines count, unknown keys included; empty or longer lines and the
  // Wi-Fi name and key do not. With silent-after:2 the first key is answered and the second is
  // not, although a second key 'g' or 'h' still changes the state.
  ++keyCount_;
  if (faults_.unplugAfterKey && keyCount_ >= *faults_.unplugAfterKey) {
    unplug_ = true;
    return;
  }
  if (faults_.silentAfterKey && keyCount_ >= *faults_.silentAfterKey) silent_ = true;
  if (key == 'g') {
    state_ = State::Ssid;
    Say(kSsidPrompt, out);
  } else if (key == 'h') {
    state_ = State::Key;
    Say(kKeyPrompt, out);
  } else if (const char* action = ActionText(key)) {
    Say(std::string("\r\n") + action + kMenuPrompt, out);
  } else {
    Say(std::string("\r\nUnknown action") + kMenuPrompt, out);
  }
}

// Queues the text as delayed pieces, or nothing once the board is silent or stalled. For example
// "\r\n# " becomes "\r\n" and "# ".
void V20SimEngine::Say(const std::string& text, std::vector<V20SimPiece>& out) {
  if (silent_ || stalled_) return;
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    // A piece ends after a line feed or at the piece limit.
    const size_t lineEnd = text.find('\n', at);
    size_t length = lineEnd == std::string::npos ? text.size() - at : lineEnd + 1 - at;
    // With the usb fault NextPause serves as a plain number source, giving a piece length of 1 to
    // 8 bytes. It must not return 0, or the loop would never advance.
    length =
        std::min(length, faults_.usb ? static_cast<size_t>(NextPause(1, 8).count()) : kPieceLimit);
    V20SimPiece piece;
    piece.delay = faults_.slowMs ? std::chrono::milliseconds(*faults_.slowMs)
                  : faults_.usb  ? NextPause(1, 60)
                  : first        ? NextPause(5, 30)
                                 : NextPause(1, 20);
    piece.bytes = text.substr(at, length);
    out.push_back(std::move(piece));
    at += length;
    first = false;
  }
}

// Steps a xorshift generator and maps it to a range with both ends included: for 1 and 8 the span
// is 8, so the result is 1 + noise_ % 8. The state must not be zero, as it would then stay zero.
// Each call advances the shared sequence, so adding or reordering calls shifts all later lengths
// and delays.
std::chrono::milliseconds V20SimEngine::NextPause(int shortest, int longest) {
  // A fixed sequence, so that runs are repeatable.
  noise_ ^= noise_ << 13;
  noise_ ^= noise_ >> 17;
  noise_ ^= noise_ << 5;
  const auto span = static_cast<uint32_t>(longest - shortest + 1);
  return std::chrono::milliseconds(shortest + static_cast<int>(noise_ % span));
}

namespace {

// Sleeps in short steps; false when stop was set meanwhile.
bool PauseUnlessStopped(std::chrono::milliseconds pause, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    if (stop.load()) return false;
    const auto left = until - std::chrono::steady_clock::now();
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
  }
  return !stop.load();
}

}  // namespace

void ServeV20Sim(PtyBoard& board, V20SimEngine& engine, const std::atomic<bool>& stop) {
  constexpr std::chrono::milliseconds kPoll{100};
  board.SetPacing(kV20BaudRate);
  std::array<uint8_t, 512> buffer{};
  while (!stop.load()) {
    const long got = board.Receive(buffer.data(), buffer.size(), kPoll);
    if (got < 0) return;
    if (got == 0) continue;
    // Feed has handled the whole chunk before its first piece is sent, and the board is not read
    // again until the last one is out.
    for (const V20SimPiece& piece : engine.Feed(buffer.data(), static_cast<size_t>(got))) {
      if (!PauseUnlessStopped(piece.delay, stop)) return;
      const auto* bytes = reinterpret_cast<const uint8_t*>(piece.bytes.data());
      // A client that stopped reading loses the output, as on a real line.
      if (!board.Send(bytes, piece.bytes.size()) && board.unplugged()) return;
    }
    // Checked after the sending loop, so answers to keys before the one that pulls the adapter
    // still reach the host.
    if (engine.unplugRequested()) {
      board.Unplug();
      return;
    }
  }
}

}  // namespace corvane::sim
