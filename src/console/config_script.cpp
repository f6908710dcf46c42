// The wireless settings run: wake the V20 console, open its system menu, walk
// the menu keys and answer the prompts for the network name and key.
#include <algorithm>
#include <string>
#include <string_view>

#include "console/code_page.h"
#include "console/config_script.h"
#include "console/console_link.h"
#include "console/console_text.h"
#include "ports/no_answer.h"
#include "ports/run_port.h"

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

// Collect counts: the whole answer, or just enough for a prompt: its length
// plus 2 and plus 1. A wait goes on collecting when a board says more before
// its prompt, so these only save the idle time of a whole-answer collect.
constexpr uint32_t kCollectAll = 2048;
constexpr auto kCollectSsidPrompt = static_cast<uint32_t>(kSsidPrompt.size() + 2);
constexpr auto kCollectKeyPrompt = static_cast<uint32_t>(kKeyPrompt.size() + 1);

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

bool Collect(ConsoleSession& session, uint32_t wanted) {
  return ConsoleReadMore(session, wanted);
}

bool WakeConsole(ConsoleSession& session) {
  return ConsoleSend(session, kCtrlC) && ConsoleWaitFor(session, kActivatePrompt) &&
         ConsoleSend(session, kEnter) && Collect(session, kCollectAll) &&
         ConsoleWaitFor(session, kOpenMenuPrompt) && ConsoleWaitFor(session, kMenuPrompt) &&
         ConsoleSend(session, kYes) && Collect(session, kCollectAll) &&
         ConsoleWaitFor(session, kMenuPrompt);
}

// Answers a prompt with a line of text in the console's code page.
bool AnswerPrompt(ConsoleSession& session, uint32_t wanted, std::string_view prompt,
                  const std::string& value, bool secret) {
  return Collect(session, wanted) && ConsoleWaitFor(session, prompt) &&
         ConsoleSend(session, ToConsoleText(value, session.job.codePage), secret) &&
         ConsoleSend(session, kEnter);
}

bool RunMenuKey(ConsoleSession& session, int32_t key) {
  const std::string character = KeyText(key);
  ConsoleLog(session, LogLevel::Info, "Команда %s", character.c_str());
  if (!ConsoleSend(session, ToConsoleText(character, session.job.codePage) + std::string(kEnter)))
    return false;
  if (key == kSsidKey &&
      !AnswerPrompt(session, kCollectSsidPrompt, kSsidPrompt, session.job.ssid, false)) {
    return false;
  }
  if (key == kNetworkKeyKey &&
      !AnswerPrompt(session, kCollectKeyPrompt, kKeyPrompt, session.job.key, true)) {
    return false;
  }
  return Collect(session, kCollectAll) && ConsoleWaitFor(session, kMenuPromptAfterKey);
}

bool Sends(const ConfigJob& job, int32_t key) {
  return std::find(job.menuKeys.begin(), job.menuKeys.end(), key) != job.menuKeys.end();
}

// The refusal of one typed value, or empty.
std::string CheckValue(const std::string& value, const char* name, bool showCharacter,
                       const std::string& codePage) {
  if (HasControlCharacter(value)) return std::string(name) + " содержит управляющие символы";
  std::string shown;
  for (size_t at = 0; at < value.size();) {
    size_t length = 1;
    while (at + length < value.size() && (value[at + length] & 0xC0) == 0x80)
      ++length;
    const std::string character = value.substr(at, length);
    if (!ConsoleCanCarry(character, codePage)) {
      shown = showCharacter ? " «" + character + "»" : std::string();
      return std::string(name) + " содержит символ" + shown +
             ", которого нет в кодовой странице консоли " + codePage + ": замените его";
    }
    at += length;
  }
  return {};
}

bool WalkMenu(ConsoleSession& session) {
  for (const int32_t key : session.job.menuKeys) {
    if (!RunMenuKey(session, key)) return false;
  }
  return true;
}

}  // namespace

std::vector<int32_t> MenuKeysFor(bool rsGate) {
  if (rsGate) return {'5', '6', 'e', 'g', 'h'};
  return {'8', '3', 'f'};
}

std::string CheckConsoleText(const ConfigJob& job) {
  std::string refusal;
  if (Sends(job, kSsidKey)) refusal = CheckValue(job.ssid, "Имя WiFi", true, job.codePage);
  // The key's character is not named: the line may be read over the user's shoulder.
  if (refusal.empty() && Sends(job, kNetworkKeyKey))
    refusal = CheckValue(job.key, "Ключ", false, job.codePage);
  return refusal;
}

Verdict RunConfigJob(const ConfigJob& job) {
  ConsoleSession session(job);  // the run's own port and received text, empty
  if (!CheckPortNumber(job.logWindow, job.portNumber)) {
    ConsoleFinish(session);
    return Verdict::Failed;
  }
  // Refused before anything is sent: a name or key with a character replaced
  // would be set on the board, and the run would end "Успешно".
  if (const std::string refusal = CheckConsoleText(job); !refusal.empty()) {
    ConsoleLog(session, LogLevel::Error, "%s", refusal.c_str());
    ConsoleFinish(session);
    return Verdict::Failed;
  }
  if (!ConsoleOpenPort(session)) return Verdict::Failed;
  // What the board says from here on, for the advice when it does not wake.
  LineListener heard(job.trace);
  session.port.SetTrace(&heard);
  const bool woken = WakeConsole(session);
  if (!woken && !session.stopped)
    LogNoAnswer(job.logWindow, BoardKind::V20Console, job.portNumber, job.portDevice,
                static_cast<int32_t>(kConsoleBaudRate), heard);
  const bool done = woken && WalkMenu(session);
  if (done) ConsoleLog(session, LogLevel::Success, "Успешно");
  ConsoleFinish(session);
  if (done) return Verdict::Succeeded;
  return session.stopped ? Verdict::Stopped : Verdict::Failed;
}

}  // namespace corvane
