#include "console/console_link.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>

#include "console/code_page.h"
#include "console/console_text.h"
#include "ports/run_port.h"
#include "report/log_line.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// "Вызов функции ReadFile завершился с ошибкой": the first line of a failed port call.
std::string CallFailedText(const char* callName) {
  return FormatText("Вызов функции %s завершился с ошибкой", callName);
}

bool FailToOpen(ConsoleSession& session, const char* callName) {
  ConsoleReportError(session, callName);
  ConsoleFinish(session);
  return false;
}

// Received console bytes as a log text: the key masked in the bytes as they
// came (held back across collections) and once more in the UTF-8 line they
// make, a 0 byte shown as "?".
std::string ReceivedText(ConsoleSession& session, std::string shown) {
  std::replace(shown.begin(), shown.end(), '\0', '?');
  return session.keyMask.MaskWhole(FromConsoleText(shown, session.job.codePage));
}

// The Detail line of one collection: the added bytes, the network key masked
// wherever it shows (a board may echo it, whole or in part, repeat it in its
// own words, or print the current one in its menu).
void LogReceived(ConsoleSession& session, std::string_view added) {
  ConsoleLog(session, LogLevel::Detail, "%s",
             ReceivedText(session, session.keyMask.Take(added)).c_str());
}

// A safe point of the run: the user may have asked to stop.
bool StopRequested(ConsoleSession& session) {
  if (!session.job.stopCheck || !session.job.stopCheck()) return false;
  ConsoleLog(session, LogLevel::Warning, "Прервано пользователем");
  session.stopped = true;
  return true;
}

// Output an earlier, failed or interrupted run left queued would be taken for
// the answer to this run's first request. Only what is waiting now goes, so a
// board that keeps talking cannot hold the run here.
bool DrainInput(ConsoleSession& session) {
  PortStatus status;
  if (!session.port.GetStatus(status)) return false;
  char scratch[256];
  for (uint32_t left = status.bytesWaiting; left > 0;) {
    const long got = session.port.Read(scratch, std::min<size_t>(left, sizeof scratch));
    if (got < 0) return false;
    if (got == 0) break;
    left -= std::min(left, static_cast<uint32_t>(got));
  }
  return true;
}

// The held data, searched as bytes: a 0 byte from the board hides nothing after it.
std::string_view Held(const ConsoleSession& session, uint32_t count) {
  return std::string_view(session.receiveBuffer.data(), count);
}

// A wait whose text is not among the held data and whose buffer is full keeps
// only the end that may be the start of the text, and collects on: what went
// before a match is consumed by the wait anyway.
void KeepTail(ConsoleSession& session, size_t length) {
  char* const buffer = session.receiveBuffer.data();
  const uint32_t keep = std::min(session.receivedCount, static_cast<uint32_t>(length));
  std::memmove(buffer, buffer + session.receivedCount - keep, keep);
  session.receivedCount = keep;
  buffer[keep] = '\0';
}

// Collects as ConsoleReadMore does; with `until` also stops as soon as that
// text is among the held data, and at `giveUp` whether the board talks or not.
bool Collect(ConsoleSession& session, uint32_t wanted, std::string_view until, uint32_t* addedOut,
             Clock::time_point giveUp = Clock::time_point::max()) {
  if (addedOut != nullptr) *addedOut = 0;
  uint32_t free = kConsoleBufferLimit - std::min(session.receivedCount, kConsoleBufferLimit);
  if (free == 0 || session.receivedCount >= wanted) return true;

  const uint32_t need = wanted - session.receivedCount;
  char* const end = session.receiveBuffer.data() + session.receivedCount;
  const auto found = [&](uint32_t added) {
    return !until.empty() &&
           Held(session, session.receivedCount + added).find(until) != std::string_view::npos;
  };
  uint32_t added = 0;
  auto deadline = Clock::now() + kConsoleFirstByteTimeout;
  while (free > 0 && added < need && !found(added) && Clock::now() < giveUp) {
    if (StopRequested(session)) return false;
    PortStatus status;
    if (!session.port.GetStatus(status)) {
      ConsoleReportError(session, "ClearCommError");
      return false;
    }
    if (status.errors != 0) {
      ConsoleLog(session, LogLevel::Error, "ClearCommError вернула ошибки, код 0x%8.8x",
                 static_cast<unsigned>(status.errors));
    }
    if (status.bytesWaiting == 0) {
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(kConsolePollPause);
      continue;
    }
    const long got = session.port.Read(end + added, std::min(status.bytesWaiting, free));
    if (got < 0) {
      ConsoleReportError(session, "ReadFile");
      return false;
    }
    if (got == 0) {
      ConsoleLog(session, LogLevel::Error, "Ooops!");
      break;
    }
    added += static_cast<uint32_t>(got);
    free -= static_cast<uint32_t>(got);
    end[added] = '\0';
    deadline = Clock::now() + kConsoleIdleTimeout;
  }

  if (session.job.verbose && added > 0) LogReceived(session, std::string_view(end, added));
  session.receivedCount += added;
  session.receiveBuffer[session.receivedCount] = '\0';
  if (addedOut != nullptr) *addedOut = added;
  return true;
}

}  // namespace

void ConsoleLog(ConsoleSession& session, LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogLineV(session.job.logWindow, level, format, args);
  va_end(args);
}

void ConsoleReportError(ConsoleSession& session, const char* callName) {
  const int code = LastPortError();
  ConsoleLog(session, LogLevel::Error, "%s", CallFailedText(callName).c_str());
  const std::string text = PortErrorText(code);
  if (!text.empty()) ConsoleLog(session, LogLevel::Error, "%s", text.c_str());
}

bool ConsoleOpenPort(ConsoleSession& session) {
  session.port.SetTrace(session.job.trace);
  const std::string& device = session.job.portDevice;
  if (!OpenPortOrLog(session.job.logWindow, device, CallFailedText("CreateFile"),
                     [&] { return session.port.Open(device); })) {
    ConsoleFinish(session);
    return false;
  }
  LineSettings settings;
  if (!session.port.GetSettings(settings)) return FailToOpen(session, "GetCommState");
  settings.baudRate = kConsoleBaudRate;
  settings.dataBits = 8;
  settings.parity = Parity::None;
  settings.stopBits = StopBits::One;
  if (!session.port.SetSettings(settings)) return FailToOpen(session, "SetCommState");
  PortTimeouts timeouts;
  timeouts.readTimeoutMs = kConsoleReadTimeoutMs;
  timeouts.writeTimeoutMs = kConsoleWriteTimeoutMs;
  if (!session.port.SetTimeouts(timeouts)) return FailToOpen(session, "SetCommTimeouts");
  if (!DrainInput(session)) return FailToOpen(session, "ClearCommError");
  return true;
}

void ConsoleFinish(ConsoleSession& session) {
  if (session.job.verbose) {
    ConsoleLog(session, LogLevel::Detail, "%s",
               ReceivedText(session, session.keyMask.Flush()).c_str());
  }
  session.port.Close();
  if (session.job.pageWindow != nullptr) session.job.pageWindow->ConfigDone(session.job);
}

bool ConsoleSend(ConsoleSession& session, std::string_view text, bool secret) {
  if (StopRequested(session)) return false;
  if (session.job.verbose) {
    const std::string shown = secret ? std::string(kSecretShown)
                                     : FromConsoleText(SendDisplayText(text), session.job.codePage);
    ConsoleLog(session, LogLevel::Info, "Send %s", shown.c_str());
  }
  if (text.empty()) return true;
  const long written = session.port.Write(text.data(), text.size());
  // Whatever the board prints next may be the key echoed, whole or in part.
  if (secret && written > 0) session.keyMask.ExpectEcho();
  if (written < 0) {
    ConsoleReportError(session, "WriteFile");
    return false;
  }
  if (static_cast<size_t>(written) < text.size()) {
    ConsoleLog(session, LogLevel::Error, "Не удалось послать запрос");
    return false;
  }
  return true;
}

// A board that trickles without end cannot hold a collection longer than a wait.
bool ConsoleReadMore(ConsoleSession& session, uint32_t wanted, uint32_t* added) {
  return Collect(session, wanted, {}, added, Clock::now() + session.waitLimit);
}

bool ConsoleWaitFor(ConsoleSession& session, std::string_view text) {
  if (session.job.verbose) {
    ConsoleLog(session, LogLevel::Info, "Wait '%s'",
               FromConsoleText(text, session.job.codePage).c_str());
  }
  // While the text is not held, the rest may still be on its way, in any
  // number of pieces and after any amount of other output (a boot log): collect
  // until it comes, the line is quiet for a whole collection, or the wait's
  // time is up. A full buffer slides on.
  const Clock::time_point giveUp = Clock::now() + session.waitLimit;
  size_t at = Held(session, session.receivedCount).find(text);
  while (at == std::string_view::npos) {
    if (session.receivedCount >= kConsoleBufferLimit) KeepTail(session, text.size() - 1);
    uint32_t added = 0;
    if (text.size() <= kConsoleBufferLimit &&
        !Collect(session, kConsoleBufferLimit, text, &added, giveUp)) {
      return false;
    }
    at = Held(session, session.receivedCount).find(text);
    if (at == std::string_view::npos && (added == 0 || Clock::now() >= giveUp)) {
      ConsoleLog(session, LogLevel::Error, "Тайм-аут ожидания строки %s",
                 FromConsoleText(text, session.job.codePage).c_str());
      return false;
    }
  }
  char* const buffer = session.receiveBuffer.data();
  const auto consumed = static_cast<uint32_t>(at + text.size());
  // The bytes after the match and the 0 byte behind them move to the front.
  std::memmove(buffer, buffer + consumed, session.receivedCount - consumed + 1);
  session.receivedCount -= consumed;
  return true;
}

}  // namespace corvane
