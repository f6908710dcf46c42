// The history as both programs show it: one row of texts per run, under
// the same column headings in the command's table and in the desktop
// program's "Журнал работ…" window.
#pragma once

#include <string>
#include <vector>

#include "report/history.h"

namespace corvane {

// Время, Программа, Работа, Порт, Чип, Итог, Байт, Секунд, Файл или сеть, SHA-256, Ошибка.
std::vector<std::string> HistoryColumnTitles();
std::vector<std::string> HistoryRow(const HistoryEntry& entry);

// Rows of texts (the first the titles) in columns padded to their widest text,
// counted in characters, not bytes; each line ends with a line end.
std::string ColumnsText(const std::vector<std::vector<std::string>>& rows);

// The rows under their titles, in columns padded to their widest text (counted
// in characters, not bytes), for a terminal; each line ends with a line end.
std::string HistoryTableText(const std::vector<HistoryEntry>& entries);

}  // namespace corvane
