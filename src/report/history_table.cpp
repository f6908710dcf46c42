#include "report/history_table.h"

#include <algorithm>
#include <cstdio>

namespace corvane {
namespace {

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
  return {TimeText(entry.time), entry.program == "desktop" ? "окно" : "команда",
          OperationText(entry.operation), "COM" + std::to_string(entry.portNumber),
          OrDash(entry.chip), VerdictText(entry.verdict), BytesText(entry),
          SecondsText(entry.seconds), OrDash(what),
          // Twelve digits tell files apart at a glance; --json has all 64.
          wifi ? "—" : OrDash(entry.fileSha256.substr(0, 12)), OrDash(entry.error)};
}

std::string HistoryTableText(const std::vector<HistoryEntry>& entries) {
  std::vector<std::vector<std::string>> rows = {HistoryColumnTitles()};
  for (const HistoryEntry& entry : entries)
    rows.push_back(HistoryRow(entry));
  return ColumnsText(rows);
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
