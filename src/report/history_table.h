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
// The cells of one run: text from the file that is not UTF-8 shows as U+FFFD,
// control characters written out ("\x1b"), so none reaches a terminal.
std::vector<std::string> HistoryRow(const HistoryEntry& entry);

// Rows of texts (the first the titles) in columns padded to their widest text,
// counted in characters, not bytes; each line ends with a line end.
std::string ColumnsText(const std::vector<std::vector<std::string>>& rows);

// The rows under their titles, in columns padded to their widest text (counted
// in characters, not bytes), for a terminal; each line ends with a line end.
// Unless wide, the table fits `width` columns: the time to the minute, the
// work, the port, the chip (while there is room), the verdict, the file or
// network (a long path shortened from the left, "…/app.hex") and the error
// (cut at its end); wide shows every column in full.
std::string HistoryTableText(const std::vector<HistoryEntry>& entries, size_t width = 100,
                             bool wide = false);

}  // namespace corvane
