#include "report/history_table.h"

#include <algorithm>
#include <cstdio>

#include "report/utf8_text.h"

namespace corvane {
namespace {

constexpr size_t kTimeColumn = 0, kWhatColumn = 8, kErrorColumn = 10;

std::string OperationText(const std::string& operation) {
  if (operation == "write") return "запись";
  if (operation == "verify") return "проверка";
  if (operation == "read") return "чтение";
  if (operation == "erase") return "стирание";
  if (operation == "wifi") return "Wi-Fi";
  return operation;
}

std::string VerdictText(const std::string& verdict) {
  if (verdict == "succeeded") return "Успешно";
  if (verdict == "stopped") return "Прервано";
  if (verdict == "cancelled") return "Отменено";
  return "Ошибка";
}

// "2026-12-16T17:49:05+03:00" as "2026-12-16 17:49:05".
std::string TimeText(std::string time) {
  if (time.size() >= 19 && time[10] == 'T') {
    time[10] = ' ';
    time.resize(19);
  }
  return time;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  std::string shown = text;
  std::replace(shown.begin(), shown.end(), '.', ',');
  return shown;
}

std::string OrDash(const std::string& text) {
  return text.empty() ? "—" : text;
}

// Characters, not bytes: UTF-8 continuation bytes take no column.
size_t Columns(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Where the n-th character of UTF-8 text begins (its size past the last).
size_t ByteOfCharacter(const std::string& text, size_t n) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (seen++ == n) return at;
  }
  return text.size();
}

// At most `width` characters: the end kept ("…/firmware/app.hex"), or the start.
std::string Shortened(const std::string& text, size_t width, bool keepEnd) {
  const size_t length = Columns(text);
  if (length <= width) return text;
  if (width == 0) return {};
  if (keepEnd) return "…" + text.substr(ByteOfCharacter(text, length - (width - 1)));
  return text.substr(0, ByteOfCharacter(text, width - 1)) + "…";
}

// A text from the file as a terminal may show it: not UTF-8 as U+FFFD, control
// characters (an escape sequence would drive the terminal) written out.
std::string Printable(const std::string& raw) {
  const std::string text = ValidUtf8(raw);
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    char escaped[8];
    if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else if (byte == 0xC2 && at + 1 < text.size() &&
               static_cast<unsigned char>(text[at + 1]) < 0xA0) {  // U+0080 to U+009F
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[++at]));
      out += escaped;
    } else {
      out += text[at];
    }
  }
  return out;
}

// The bytes the run moved: written (else verified), read or erased; a dash
// where there are none to count (Wi-Fi) or their number is not known.
std::string BytesText(const HistoryEntry& entry) {
  if (entry.operation == "wifi") return "—";
  if (entry.operation == "read" || entry.operation == "erase") {
    const std::optional<uint64_t>& bytes =
        entry.operation == "read" ? entry.bytesRead : entry.bytesErased;
    return bytes ? std::to_string(*bytes) : "—";
  }
  return std::to_string(entry.bytesWritten > 0 ? entry.bytesWritten : entry.bytesVerified);
}

}  // namespace

std::vector<std::string> HistoryColumnTitles() {
  return {"Время", "Программа", "Работа",        "Порт",    "Чип",   "Итог",
          "Байт",  "Секунд",    "Файл или сеть", "SHA-256", "Ошибка"};
}

std::vector<std::string> HistoryRow(const HistoryEntry& entry) {
  const bool wifi = entry.operation == "wifi";
  std::string what = wifi ? entry.ssid + " (" + entry.interface + ")" : entry.file;
  if (wifi && entry.ssid.empty()) what = entry.interface;
  std::vector<std::string> row = {
      TimeText(entry.time), entry.program == "desktop" ? "окно" : "команда",
      OperationText(entry.operation), "COM" + std::to_string(entry.portNumber), OrDash(entry.chip),
      VerdictText(entry.verdict), BytesText(entry), SecondsText(entry.seconds), OrDash(what),
      // Twelve digits tell files apart at a glance; --json has all 64.
      wifi ? "—" : OrDash(entry.fileSha256.substr(0, 12)), OrDash(entry.error)};
  for (std::string& cell : row)
    cell = Printable(cell);
  return row;
}

std::string HistoryTableText(const std::vector<HistoryEntry>& entries, size_t width, bool wide) {
  std::vector<std::vector<std::string>> rows = {HistoryColumnTitles()};
  for (const HistoryEntry& entry : entries)
    rows.push_back(HistoryRow(entry));
  if (wide) return ColumnsText(rows);

  // The columns a technician looks for, the time to the minute; the chip
  // only while the file and the error keep room enough.
  std::vector<size_t> shown = {kTimeColumn, 2, 3, 4, 5, kWhatColumn, kErrorColumn};
  std::vector<std::vector<std::string>> narrow;
  const auto widest = [&](size_t column) {
    size_t most = 0;
    for (const auto& row : rows)
      most = std::max(most, Columns(row[column]));
    return column == kTimeColumn ? std::min<size_t>(most, 16) : most;
  };
  const auto fixedWidth = [&] {
    size_t sum = 2 * (shown.size() - 1);
    for (const size_t column : shown)
      if (column != kWhatColumn && column != kErrorColumn) sum += widest(column);
    return sum;
  };
  constexpr size_t kChipColumn = 4, kLeastRoom = 36, kLeast = 8;
  if (fixedWidth() + kLeastRoom > width) std::erase(shown, kChipColumn);
  const size_t room = std::max(width - std::min(width, fixedWidth()), 2 * kLeast);
  size_t errorWidth = widest(kErrorColumn), whatWidth = widest(kWhatColumn);
  // The file gets three fifths, or what a shorter error leaves; the error the rest.
  if (whatWidth + errorWidth > room) {
    whatWidth = std::min(whatWidth, room - std::min(errorWidth, room * 2 / 5));
    errorWidth = room - whatWidth;
  }
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const size_t column : shown) {
      const std::string& cell = row[column];
      if (column == kTimeColumn) {
        cells.push_back(cell.substr(0, ByteOfCharacter(cell, 16)));
      } else if (column == kWhatColumn) {
        cells.push_back(Shortened(cell, whatWidth, true));
      } else if (column == kErrorColumn) {
        cells.push_back(Shortened(cell, errorWidth, false));
      } else {
        cells.push_back(cell);
      }
    }
    narrow.push_back(std::move(cells));
  }
  return ColumnsText(narrow);
}

std::string ColumnsText(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return {};
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], Columns(row[c]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(widths[c] - Columns(row[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    text += line + "\n";
  }
  return text;
}

}  // namespace corvane
