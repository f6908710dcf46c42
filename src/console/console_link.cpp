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
  const size_t zero = added.find('\0');
  std::string shown = job.keyMask.Take(added.substr(0, zero));
  if (zero != std::string_view::npos) shown += job.keyMask.Flush();  // the text ends there
  ConsoleLog(job, LogLevel::Detail, "%s", FromConsoleText(shown, job.codePage).c_str());
}

// A safe point of the run: the user may have asked to stop.
bool StopRequested(ConfigJob& job) {
  if (!job.stopCheck || job.stopCheck() == 0) return false;
  ConsoleLog(job, LogLevel::Warning, "Прервано пользователем");
  return true;
}

// Output an earlier, failed or interrupted run left queued would be taken for
// the answer to this run's first request. Only what is waiting now goes, so a
// board that keeps talking cannot hold the run here.
bool DrainInput(ConfigJob& job) {
  PortStatus status;
  if (!job.port.GetStatus(status)) return false;
  char scratch[256];
  for (uint32_t left = status.bytesWaiting; left > 0;) {
    const long got = job.port.Read(scratch, std::min<size_t>(left, sizeof scratch));
    if (got < 0) return false;
    if (got == 0) break;
    left -= std::min(left, static_cast<uint32_t>(got));
  }
  return true;
}

// The searchable held data: up to the first 0 byte.
std::string_view Searchable(const ConfigJob& job, uint32_t count) {
  const char* const buffer = job.receiveBuffer.data();
  return std::string_view(buffer, strnlen(buffer, count));
}

// Collects as ConsoleReadMore does; with `until` also stops as soon as that
// text is among the held data.
bool Collect(ConfigJob& job, uint32_t wanted, std::string_view until, uint32_t* addedOut) {
  using Clock = std::chrono::steady_clock;
  if (addedOut != nullptr) *addedOut = 0;
  uint32_t free = kConsoleBufferLimit - std::min(job.receivedCount, kConsoleBufferLimit);
  if (free == 0 || job.receivedCount >= wanted) return true;

  const uint32_t need = wanted - job.receivedCount;
  char* const end = job.receiveBuffer.data() + job.receivedCount;
  const auto found = [&](uint32_t added) {
    return !until.empty() &&
           Searchable(job, job.receivedCount + added).find(until) != std::string_view::npos;
  };
  uint32_t added = 0;
  auto deadline = Clock::now() + kConsoleFirstByteTimeout;
  while (free > 0 && added < need && !found(added)) {
    if (StopRequested(job)) return false;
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
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(kConsolePollPause);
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
    end[added] = '\0';
    deadline = Clock::now() + kConsoleIdleTimeout;
  }

  if (job.verbose && added > 0) LogReceived(job, std::string_view(end, added));
  job.receivedCount += added;
  job.receiveBuffer[job.receivedCount] = '\0';
  if (addedOut != nullptr) *addedOut = added;
  return true;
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
  if (!DrainInput(job)) return FailToOpen(job, "ClearCommError");
  return true;
}

void ConsoleFinish(ConfigJob& job) {
  if (job.verbose) {
    const std::string rest = job.keyMask.Flush();
    ConsoleLog(job, LogLevel::Detail, "%s", FromConsoleText(rest, job.codePage).c_str());
  }
  job.port.Close();
  if (job.pageWindow != nullptr) job.pageWindow->ConfigDone(job);
}

bool ConsoleSend(ConfigJob& job, std::string_view text, bool secret) {
  if (StopRequested(job)) return false;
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

bool ConsoleReadMore(ConfigJob& job, uint32_t wanted, uint32_t* added) {
  return Collect(job, wanted, {}, added);
}

bool ConsoleWaitFor(ConfigJob& job, std::string_view text) {
  if (job.verbose) {
    ConsoleLog(job, LogLevel::Info, "Wait '%s'", FromConsoleText(text, job.codePage).c_str());
  }
  // While the text is not held, the rest may still be on its way, in any
  // number of pieces: collect until it comes, the buffer is full, or a whole
  // collection brings nothing.
  size_t at = Searchable(job, job.receivedCount).find(text);
  while (at == std::string_view::npos) {
    uint32_t added = 0;
    if (job.receivedCount < kConsoleBufferLimit &&
        !Collect(job, kConsoleBufferLimit, text, &added)) {
      return false;
    }
    if (added == 0) {
      ConsoleLog(job, LogLevel::Error, "Тайм-аут ожидания строки %s",
                 FromConsoleText(text, job.codePage).c_str());
      return false;
    }
    at = Searchable(job, job.receivedCount).find(text);
  }
  char* const buffer = job.receiveBuffer.data();
  const auto consumed = static_cast<uint32_t>(at + text.size());
  // The bytes after the match and the 0 byte behind them move to the front.
  std::memmove(buffer, buffer + consumed, job.receivedCount - consumed + 1);
  job.receivedCount -= consumed;
  return true;
}

}  // namespace corvane
