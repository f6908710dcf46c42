// The "Журнал работ…" window: the history of runs of both programs, the same
// table `corvane history` prints, newest last, read only. And how the pages
// add their runs to that history.
#pragma once

#include <QDialog>
#include <QTableWidget>

#include "report/history.h"
#include "report/report.h"

namespace corvane {

class HistoryDialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the history file (HistoryFilePath) when made.
  explicit HistoryDialog(QWidget* parent = nullptr);
  QTableWidget* table() const { return table_; }

 private:
  QTableWidget* table_;
};

// Appends the line of a run of this program; when it cannot be written, a
// warning goes to log (from whichever thread the run was on).
void AppendDesktopHistory(HistoryEntry entry, LogWindow& log);

}  // namespace corvane
