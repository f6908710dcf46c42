// The event log pane below the pages: every report is one bold line with a
// time stamp, in the colour of its level. Lines are only ever added; a line
// longer than the pane is wide wraps, and the newest line is always in view.
#pragma once

#include <QColor>
#include <QString>
#include <QTextEdit>
#include <QTime>

#include "report/report.h"

namespace corvane {

// The colour of a level; a level outside the table is black.
QColor LogLevelColor(int level);

// "HH:MM:SS  text" on the local clock, without a date.
QString FormatLogLine(const QTime& time, const QString& text);

class EventLog : public QTextEdit {
  Q_OBJECT
 public:
  explicit EventLog(QWidget* parent = nullptr);

  // Appends one line at the end, whatever the user has selected, scrolls to it
  // and paints it before returning.
  void AppendLog(const QString& text, LogLevel level);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowNewest();
};

}  // namespace corvane
