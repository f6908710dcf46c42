#include "console/console_link.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>

#include "console/code_page.h"
#include "console/console_text.h"
#include "report/log_line.h"

namespace corvane {
namespace {

bool FailToOpen(ConfigJob& job, const char* callName) {
  ConsoleReportError(job, callName);
  ConsoleFinish(job);
  return false;
}

// The Detail line of one collection: the added bytes up to the first 0 byte,
// the network key masked wherever it shows (a board may echo it, or print the
// current one in its menu).
void LogReceived(ConfigJob& job, std::string_view added) {
  const std::string_view text = added.substr(0, added.find('\0'));
  const std::string secret = PromptAnswerText(job.key, job.codePage);  // as it was sent
  const std::string shown = MaskSecret(job.receivedTail, text, secret);
  ConsoleLog(job, LogLevel::Detail, "%s", FromConsoleText(shown, job.codePage).c_str());
}

// Keeps the last received bytes, as many as a key split across two
// collections could have left in the earlier one.
void KeepTail(ConfigJob& job, std::string_view added) {
  const size_t limit = std::max<size_t>(64, job.key.size());
  job.receivedTail += added;
  if (job.receivedTail.size() > limit) job.receivedTail.erase(0, job.receivedTail.size() - limit);
}

}  // namespace

void ConsoleLog(ConfigJob& job, LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = FormatTextV(format, args);
  va_end(args);
  if (!line.empty() && job.logWindow != nullptr) job.logWindow->Log(line, level);
}

void ConsoleReportError(ConfigJob& job, const char* callName) {
  const int code = LastPortError();
  ConsoleLog(job, LogLevel::Error, "Вызов функции %s завершился с ошибкой", callName);
  const std::string text = PortErrorText(code);
  if (!text.empty()) ConsoleLog(job, LogLevel::Error, "%s", text.c_str());
}

bool ConsoleOpenPort(ConfigJob& job) {
  job.port.SetTrace(job.trace);
  if (!job.port.Open(job.portDevice)) {
    const int code = LastPortError();
    ConsoleLog(job, LogLevel::Error, "Вызов функции %s завершился с ошибкой", "CreateFile");
    ConsoleLog(job, LogLevel::Error, "%s", PortOpenFailureReason(job.portDevice, code).c_str());
    ConsoleFinish(job);
    return false;
  }
  LineSettings settings;
  if (!job.port.GetSettings(settings)) return FailToOpen(job, "GetCommState");
  settings.baudRate = kConsoleBaudRate;
  settings.dataBits = 8;
  settings.parity = Parity::None;
  settings.stopBits = StopBits::One;
  if (!job.port.SetSettings(settings)) return FailToOpen(job, "SetCommState");
  PortTimeouts timeouts;
  timeouts.readTimeoutMs = kConsoleReadTimeoutMs;
  timeouts.writeTimeoutMs = kConsoleWriteTimeoutMs;
  if (!job.port.SetTimeouts(timeouts)) return FailToOpen(job, "SetCommTimeouts");
  return true;
}

void ConsoleFinish(ConfigJob& job) {
  job.port.Close();
  if (job.pageWindow != nullptr) job.pageWindow->ConfigDone(job);
}

bool ConsoleSend(ConfigJob& job, std::string_view text, bool secret) {
  if (job.verbose) {
    const std::string shown =
        secret ? std::string(kSecretShown) : FromConsoleText(SendDisplayText(text), job.codePage);
    ConsoleLog(job, LogLevel::Info, "Send %s", shown.c_str());
  }
  if (text.empty()) return true;
  const long written = job.port.Write(text.data(), text.size());
  if (written < 0) {
    ConsoleReportError(job, "WriteFile");
    return false;
  }
  if (static_cast<size_t>(written) < text.size()) {
    ConsoleLog(job, LogLevel::Error, "Не удалось послать запрос");
    return false;
  }
  return true;
}

bool ConsoleReadMore(ConfigJob& job, uint32_t wanted, uint32_t* addedOut) {
  if (addedOut != nullptr) *addedOut = 0;
  uint32_t free = kConsoleBufferLimit - std::min(job.receivedCount, kConsoleBufferLimit);
  if (free == 0 || job.receivedCount >= wanted) return true;

  const uint32_t need = wanted - job.receivedCount;
  char* const end = job.receiveBuffer.data() + job.receivedCount;
  uint32_t added = 0;
  int idleLimit = kConsoleIdleLimitFirst;
  int idle = 0;
  while (free > 0 && added < need && idle < idleLimit) {
    ++idle;
    PortStatus status;
    if (!job.port.GetStatus(status)) {
      ConsoleReportError(job, "ClearCommError");
      return false;
    }
    if (status.errors != 0) {
      ConsoleLog(job, LogLevel::Error, "ClearCommError вернула ошибки, код 0x%8.8x",
                 static_cast<unsigned>(status.errors));
    }
    if (status.bytesWaiting == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kConsolePollPauseMs));
      continue;
    }
    const long got = job.port.Read(end + added, std::min(status.bytesWaiting, free));
    if (got < 0) {
      ConsoleReportError(job, "ReadFile");
      return false;
    }
    if (got == 0) {
      ConsoleLog(job, LogLevel::Error, "Ooops!");
      break;
    }
    added += static_cast<uint32_t>(got);
    free -= static_cast<uint32_t>(got);
    idle = 0;
    idleLimit = kConsoleIdleLimitFlowing;
  }

  if (job.verbose && added > 0) LogReceived(job, std::string_view(end, added));
  KeepTail(job, std::string_view(end, added));
  job.receivedCount += added;
  job.receiveBuffer[job.receivedCount] = '\0';
  if (addedOut != nullptr) *addedOut = added;
  return true;
}

bool ConsoleWaitFor(ConfigJob& job, std::string_view text) {
  if (job.verbose) {
    ConsoleLog(job, LogLevel::Info, "Wait '%s'", FromConsoleText(text, job.codePage).c_str());
  }
  const auto length = static_cast<uint32_t>(text.size());
  for (;;) {
    if (job.receivedCount >= length) {
      char* const buffer = job.receiveBuffer.data();
      const std::string_view held(buffer, strnlen(buffer, job.receivedCount));
      const size_t at = held.find(text);
      if (at != std::string_view::npos) {
        const auto consumed = static_cast<uint32_t>(at) + length;
        // The bytes after the match and the 0 byte behind them move to the front.
        std::memmove(buffer, buffer + consumed, job.receivedCount - consumed + 1);
        job.receivedCount -= consumed;
        return true;
      }
    }
    uint32_t added = 0;
    if (!ConsoleReadMore(job, length, &added)) return false;
    if (added == 0) {
      ConsoleLog(job, LogLevel::Error, "Тайм-аут ожидания строки %s",
                 FromConsoleText(text, job.codePage).c_str());
      return false;
    }
  }
}

}  // namespace corvane
