#include "cli/serial_trace.h"

#include "cli/board_console.h"
#include "cli/platform.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace corvane::cli {
namespace {

constexpr size_t kBytesPerLine = 16;

// "HH:MM:SS.mmm" of the local time.
std::string Stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm local = LocalTime(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", text, static_cast<int>(millis));
  return out;
}

// The length of the longest end of text that is a proper start of secret.
size_t SecretStartAtEnd(const std::string& text, const std::string& secret) {
  for (size_t n = std::min(text.size(), secret.size() - 1); n > 0; --n) {
    if (text.compare(text.size() - n, n, secret, 0, n) == 0) return n;
  }
  return 0;
}

}  // namespace

SerialTrace::SerialTrace(std::FILE* out) : out_(out) {}

size_t SerialTrace::Held(const Pending& pending) const {
  size_t held = 0;
  for (const std::string& secret : secrets_)
    held = std::max(held, SecretStartAtEnd(pending.bytes, secret));
  return held;
}

void SerialTrace::Traffic(bool sent, const uint8_t* bytes, size_t count) {
  // The other direction's line ends here, all but a possible start of the secret.
  const Pending& other = pending_[sent ? 0 : 1];
  Emit(!sent, other.bytes.size() - Held(other), true);

  Pending& pending = pending_[sent ? 1 : 0];
  if (pending.bytes.empty()) pending.stamp = Stamp();
  const size_t before = pending.bytes.size();
  pending.bytes.append(reinterpret_cast<const char*>(bytes), count);
  pending.masked.append(count, '0');
  if (!secrets_.empty()) {
    const std::string& sentForm = secrets_.front();
    for (size_t at = 0; !sent && echoing_ && at < count; ++at) {
      echoing_ = bytes[at] == static_cast<uint8_t>(sentForm[echoed_]);
      if (!echoing_) break;
      pending.masked[before + at] = '1';
      echoing_ = ++echoed_ < sentForm.size();
    }
    for (const std::string& secret : secrets_) {
      for (size_t at = pending.bytes.find(secret); at != std::string::npos;
           at = pending.bytes.find(secret, at + 1)) {
        std::fill_n(pending.masked.begin() + static_cast<long>(at), secret.size(), '1');
        // Sent just now: the board's echo comes next.
        if (sent && at + secret.size() > before) {
          echoing_ = true;
          echoed_ = 0;
        }
      }
    }
  }
  Emit(sent, pending.bytes.size() - Held(pending), false);
}

void SerialTrace::LineSet(ModemLine line, bool on) {
  Release();
  Put(Stamp() + " ~~ " + (line == ModemLine::Dtr ? "DTR" : "RTS") +
      (on ? "=1 (включена)" : "=0 (выключена)"));
}

void SerialTrace::Put(const std::string& line) {
  if (console_ != nullptr) {
    console_->Print(out_, prefix_ + line, LogLevel::Detail, false);
    return;
  }
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void SerialTrace::Release() {
  for (int direction = 0; direction < 2; ++direction) {
    const Pending& pending = pending_[direction];
    Emit(direction == 1, pending.bytes.size() - Held(pending), true);
  }
}

void SerialTrace::Flush() {
  for (int direction = 0; direction < 2; ++direction) {
    Pending& pending = pending_[direction];
    // Held back as the possible start of the secret: never shown.
    const size_t held = Held(pending);
    std::fill(pending.masked.end() - static_cast<long>(held), pending.masked.end(), '1');
    Emit(direction == 1, pending.bytes.size(), true);
  }
}

void SerialTrace::Emit(bool sent, size_t count, bool all) {
  Pending& pending = pending_[sent ? 1 : 0];
  if (!all) count -= count % kBytesPerLine;
  if (count == 0) return;
  for (size_t line = 0; line < count; line += kBytesPerLine) {
    std::string hex, text;
    for (size_t i = line; i < std::min(count, line + kBytesPerLine); ++i) {
      const auto byte = static_cast<unsigned char>(pending.bytes[i]);
      if (pending.masked[i] == '1') {
        hex += "** ";
        text += '*';
        continue;
      }
      char two[4];
      std::snprintf(two, sizeof two, "%02X ", byte);
      hex += two;
      text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    hex.resize(std::max<size_t>(hex.size(), 3 * kBytesPerLine), ' ');
    Put(pending.stamp + (sent ? " >> " : " << ") + hex + "|" + text + "|");
  }
  pending.bytes.erase(0, count);
  pending.masked.erase(0, count);
}

}  // namespace corvane::cli
