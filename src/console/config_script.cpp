// The wireless settings run: wake the V20 console, open its system menu, walk
// the menu keys and answer the prompts for the network name and key.
#include <string>
#include <string_view>

#include "console/code_page.h"
#include "console/config_job.h"
#include "console/console_link.h"
#include "console/console_text.h"

namespace corvane {
namespace {

constexpr std::string_view kCtrlC = "\x03";
constexpr std::string_view kEnter = "\r";
constexpr std::string_view kActivatePrompt = "^CPlease press Enter to activate this console.";
constexpr std::string_view kOpenMenuPrompt = "Open system menu? (Yes/No)";
constexpr std::string_view kMenuPrompt = "Select action: ";
constexpr std::string_view kMenuPromptAfterKey = "Select action:";
constexpr std::string_view kYes = "Yes\r";
constexpr std::string_view kSsidPrompt = "Enter WiFi SSID: ";
constexpr std::string_view kKeyPrompt = "Enter WiFi password: ";

constexpr int32_t kSsidKey = 'g';
constexpr int32_t kNetworkKeyKey = 'h';

// Collect counts: the whole answer, or just enough for a prompt (its length
// plus 2 and plus 1).
constexpr uint32_t kCollectAll = 2048;
constexpr uint32_t kCollectSsidPrompt = 19;
constexpr uint32_t kCollectKeyPrompt = 22;

// A menu key's character as UTF-8; a code that is no character becomes "?".
std::string KeyText(int32_t code) {
  const auto c = static_cast<uint32_t>(code);
  std::string out;
  if (code < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return "?";
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

bool Collect(ConfigJob& job, uint32_t wanted) {
  return ConsoleReadMore(job, wanted);
}

void EmptyReceiveBuffer(ConfigJob& job) {
  job.receivedCount = 0;
  job.receiveBuffer.fill('\0');
  job.receivedTail.clear();
}

bool WakeConsole(ConfigJob& job) {
  return ConsoleSend(job, kCtrlC) && ConsoleWaitFor(job, kActivatePrompt) &&
         ConsoleSend(job, kEnter) && Collect(job, kCollectAll) &&
         ConsoleWaitFor(job, kOpenMenuPrompt) && ConsoleWaitFor(job, kMenuPrompt) &&
         ConsoleSend(job, kYes) && Collect(job, kCollectAll) && ConsoleWaitFor(job, kMenuPrompt);
}

// Answers a prompt with a line of text in the console's code page.
bool AnswerPrompt(ConfigJob& job, uint32_t wanted, std::string_view prompt,
                  const std::string& value, bool secret) {
  return Collect(job, wanted) && ConsoleWaitFor(job, prompt) &&
         ConsoleSend(job, PromptAnswerText(value, job.codePage), secret) &&
         ConsoleSend(job, kEnter);
}

bool RunMenuKey(ConfigJob& job, int32_t key) {
  const std::string character = KeyText(key);
  ConsoleLog(job, LogLevel::Info, "Команда %s", character.c_str());
  if (!ConsoleSend(job, ToConsoleText(character, job.codePage) + std::string(kEnter))) return false;
  if (key == kSsidKey && !AnswerPrompt(job, kCollectSsidPrompt, kSsidPrompt, job.ssid, false)) {
    return false;
  }
  if (key == kNetworkKeyKey && !AnswerPrompt(job, kCollectKeyPrompt, kKeyPrompt, job.key, true)) {
    return false;
  }
  return Collect(job, kCollectAll) && ConsoleWaitFor(job, kMenuPromptAfterKey);
}

bool WalkMenu(ConfigJob& job) {
  for (const int32_t key : job.menuKeys) {
    // Between two menu commands the console waits at its menu: a safe point.
    if (job.stopCheck && job.stopCheck() != 0) {
      ConsoleLog(job, LogLevel::Warning, "Прервано пользователем");
      return false;
    }
    if (!RunMenuKey(job, key)) return false;
  }
  return true;
}

}  // namespace

std::vector<int32_t> MenuKeysFor(bool rsGate) {
  if (rsGate) return {'5', '6', 'e', 'g', 'h'};
  return {'8', '3', 'f'};
}

int RunConfigJob(ConfigJob& job) {
  if (job.portNumber < 1) {
    ConsoleLog(job, LogLevel::Error, "Неправильный номер порта %d", job.portNumber);
    ConsoleFinish(job);
    return 1;
  }
  if (!ConsoleOpenPort(job)) return 1;
  EmptyReceiveBuffer(job);
  const bool done = WakeConsole(job) && WalkMenu(job);
  if (done) ConsoleLog(job, LogLevel::Success, "Успешно");
  ConsoleFinish(job);
  return done ? 0 : 1;
}

}  // namespace corvane
