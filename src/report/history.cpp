#include "report/history.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <system_error>

#include "report/sha256.h"
#include "report/utf8_text.h"

namespace corvane {
namespace {

// --- writing -----------------------------------------------------------------

// A JSON string of the text, valid whatever its bytes: what is not UTF-8
// (a file name in another code page, a line mended by hand) becomes U+FFFD.
std::string Quoted(const std::string& raw) {
  const std::string text = ValidUtf8(raw);
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

class LineWriter {
 public:
  LineWriter& Text(const char* key, const std::string& value) { return Raw(key, Quoted(value)); }
  // An empty text is written as null: the value is not known.
  LineWriter& TextOrNull(const char* key, const std::string& value) {
    return Raw(key, value.empty() ? "null" : Quoted(value));
  }
  LineWriter& Number(const char* key, uint64_t value) { return Raw(key, std::to_string(value)); }
  LineWriter& NumberOrNull(const char* key, const std::optional<uint64_t>& value) {
    return Raw(key, value ? std::to_string(*value) : "null");
  }
  LineWriter& Raw(const char* key, const std::string& value) {
    line_ += line_.empty() ? '{' : ',';
    line_ += Quoted(key);
    line_ += ':';
    line_ += value;
    return *this;
  }
  std::string Done() const { return line_ + "}"; }

 private:
  std::string line_;
};

// A time that is not a number (read back as "1e999") is not known: null.
std::string SecondsValue(double seconds) {
  if (!std::isfinite(seconds)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
  return text;
}

// --- reading -----------------------------------------------------------------

// The values of one flat JSON object: texts as they read, numbers as written,
// null as an empty text.
using Members = std::map<std::string, std::string>;

class LineReader {
 public:
  explicit LineReader(const std::string& text) : text_(text) {}

  std::optional<Members> Object() {
    Members members;
    if (!Take('{')) return std::nullopt;
    if (Take('}')) return End(members);
    do {
      std::optional<std::string> key = String();
      if (!key || !Take(':')) return std::nullopt;
      std::optional<std::string> value = Value();
      if (!value) return std::nullopt;
      members[*key] = std::move(*value);
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return End(members);
  }

 private:
  std::optional<Members> End(Members& members) {
    SkipSpace();
    if (at_ != text_.size()) return std::nullopt;
    return std::move(members);
  }
  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  std::optional<std::string> Value() {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == '"') return String();
    if (text_.compare(at_, 4, "null") == 0) {
      at_ += 4;
      return std::string();
    }
    const size_t start = at_;
    while (at_ < text_.size() &&
           std::string_view("0123456789+-.eE").find(text_[at_]) != std::string_view::npos)
      ++at_;
    if (at_ == start) return std::nullopt;
    return text_.substr(start, at_ - start);
  }
  std::optional<uint32_t> Hex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    const std::string digits = text_.substr(at_, 4);
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return std::nullopt;
    at_ += 4;
    return static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
  }
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      const char c = text_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'u': {
          std::optional<uint32_t> code = Hex4();
          if (!code) return std::nullopt;
          // A high surrogate counts only with the low one after it; a lone
          // half of a pair is no character and reads as U+FFFD.
          if (*code >= 0xD800 && *code < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
            const size_t pair = at_;
            at_ += 2;
            const std::optional<uint32_t> low = Hex4();
            if (low && *low >= 0xDC00 && *low < 0xE000) {
              *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              at_ = pair;
            }
          }
          out += Utf8Of(*code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    if (!Take('"')) return std::nullopt;
    return out;
  }

  const std::string& text_;
  size_t at_ = 0;
};

uint64_t Unsigned(const Members& members, const char* key) {
  const auto found = members.find(key);
  return found == members.end() ? 0 : std::strtoull(found->second.c_str(), nullptr, 10);
}

// Absent or null: not known.
std::optional<uint64_t> UnsignedOrNone(const Members& members, const char* key) {
  const auto found = members.find(key);
  if (found == members.end() || found->second.empty()) return std::nullopt;
  return std::strtoull(found->second.c_str(), nullptr, 10);
}

std::string Text(const Members& members, const char* key) {
  const auto found = members.find(key);
  return found == members.end() ? std::string() : found->second;
}

// One line of the file. A line torn by a failed write may have the next
// run's line glued to it (by a version that appended without mending the
// end first): the line that begins inside it is still read.
std::optional<HistoryEntry> ParseStoredLine(const std::string& line) {
  if (std::optional<HistoryEntry> entry = ParseHistoryLine(line)) return entry;
  constexpr std::string_view kStart = "{\"time\":";
  for (size_t at = line.find(kStart, 1); at != std::string::npos; at = line.find(kStart, at + 1)) {
    if (std::optional<HistoryEntry> entry = ParseHistoryLine(line.substr(at))) return entry;
  }
  return std::nullopt;
}

// The lines of one file into entries; the reason when it cannot be read.
std::string ReadLines(const std::filesystem::path& file, std::vector<HistoryEntry>& entries) {
  std::string text;
  std::string problem = history_platform::ReadAll(file, text);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (std::optional<HistoryEntry> entry = ParseStoredLine(text.substr(at, end - at)))
      entries.push_back(std::move(*entry));
    at = end + 1;
  }
  return problem;
}

}  // namespace

std::string HistoryTimeNow() {
  long offset = 0;
  const std::tm local = history_platform::LocalTimeNow(offset);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const long minutes = offset < 0 ? -offset : offset;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return std::string(stamp) + zone;
}

std::string HistoryLine(const HistoryEntry& entry) {
  LineWriter line;
  line.Text("time", entry.time)
      .Text("program", entry.program)
      .Text("version", entry.version)
      .Text("operation", entry.operation);
  if (entry.operation != "wifi")
    line.TextOrNull("file", entry.file).TextOrNull("fileSha256", entry.fileSha256);
  line.Text("port", "COM" + std::to_string(entry.portNumber))
      .Text("device", entry.device)
      .TextOrNull("chip", entry.chip)
      .Text("verdict", entry.verdict)
      .Number("bytesWritten", entry.bytesWritten)
      .Number("bytesVerified", entry.bytesVerified);
  if (entry.operation == "read") line.NumberOrNull("bytesRead", entry.bytesRead);
  if (entry.operation == "erase") line.NumberOrNull("bytesErased", entry.bytesErased);
  line.Raw("seconds", SecondsValue(entry.seconds)).TextOrNull("error", entry.error);
  if (entry.operation == "wifi")
    line.TextOrNull("ssid", entry.ssid).Text("interface", entry.interface);
  return line.Done();
}

std::optional<HistoryEntry> ParseHistoryLine(const std::string& line) {
  std::optional<Members> members = LineReader(line).Object();
  if (!members || Text(*members, "time").empty() || Text(*members, "operation").empty())
    return std::nullopt;
  HistoryEntry entry;
  entry.time = Text(*members, "time");
  entry.program = Text(*members, "program");
  entry.version = Text(*members, "version");
  entry.operation = Text(*members, "operation");
  entry.file = Text(*members, "file");
  entry.fileSha256 = Text(*members, "fileSha256");
  const std::string port = Text(*members, "port");
  if (port.starts_with("COM")) entry.portNumber = std::atoi(port.c_str() + 3);
  entry.device = Text(*members, "device");
  entry.chip = Text(*members, "chip");
  entry.verdict = Text(*members, "verdict");
  entry.bytesWritten = Unsigned(*members, "bytesWritten");
  entry.bytesVerified = Unsigned(*members, "bytesVerified");
  entry.bytesRead = UnsignedOrNone(*members, "bytesRead");
  entry.bytesErased = UnsignedOrNone(*members, "bytesErased");
  entry.seconds = std::strtod(Text(*members, "seconds").c_str(), nullptr);
  entry.error = Text(*members, "error");
  entry.ssid = Text(*members, "ssid");
  entry.interface = Text(*members, "interface");
  return entry;
}

std::filesystem::path HistoryFilePath() {
  const std::filesystem::path folder = history_platform::StateFolder();
  if (folder.empty()) return {};
  return folder / "history.jsonl";
}

std::string AppendHistory(HistoryEntry entry) {
  const std::filesystem::path file = HistoryFilePath();
  if (file.empty()) return "не найдена папка для журнала работ";
  return AppendHistoryTo(file, std::move(entry));
}

std::string AppendHistoryTo(const std::filesystem::path& file, HistoryEntry entry) {
  if (entry.time.empty()) entry.time = HistoryTimeNow();
  if (!entry.file.empty()) {
    if (entry.fileSha256.empty()) entry.fileSha256 = FileSha256(entry.file);
    // Weeks later the folder the command ran in is long forgotten.
    std::error_code error;
    const std::filesystem::path given(std::u8string(entry.file.begin(), entry.file.end()));
    const std::u8string absolute =
        std::filesystem::absolute(given, error).lexically_normal().u8string();
    if (!error) entry.file.assign(absolute.begin(), absolute.end());
  }
  // The port map's link (".../ports/COM4") may lead elsewhere tomorrow; the
  // device behind it is what the run used.
  entry.device = DeviceBehind(entry.device);
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return error.message();
  return history_platform::AppendLine(file, HistoryLine(entry) + "\n", kHistoryRotateBytes);
}

std::vector<HistoryEntry> ReadHistory(const std::filesystem::path& file, std::string* problem) {
  std::vector<HistoryEntry> entries;
  std::filesystem::path older = file;
  older += ".1";
  const std::string olderProblem = ReadLines(older, entries);
  const std::string fileProblem = ReadLines(file, entries);
  if (problem != nullptr) *problem = fileProblem.empty() ? olderProblem : fileProblem;
  return entries;
}

std::string DeviceBehind(const std::string& device) {
  std::error_code error;
  if (device.empty() || !std::filesystem::is_symlink(device, error)) return device;
  const std::filesystem::path target = std::filesystem::canonical(device, error);
  return error ? device : target.string();
}

}  // namespace corvane
