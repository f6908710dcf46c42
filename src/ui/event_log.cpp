#include "ui/event_log.h"

#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>

namespace corvane {

QColor LogLevelColor(int level) {
  switch (level) {
    case int(LogLevel::Success):
      return QColor(0, 128, 0);
    case int(LogLevel::Warning):
      return QColor(192, 192, 0);
    case int(LogLevel::Error):
      return QColor(128, 0, 0);
    case int(LogLevel::Detail):
      return QColor(192, 192, 192);
    default:
      return QColor(0, 0, 0);
  }
}

QString FormatLogLine(const QTime& time, const QString& text) {
  return QStringLiteral("%1:%2:%3  %4")
      .arg(time.hour(), 2, 10, QLatin1Char('0'))
      .arg(time.minute(), 2, 10, QLatin1Char('0'))
      .arg(time.second(), 2, 10, QLatin1Char('0'))
      .arg(text);
}

EventLog::EventLog(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
  // A long line wraps: in a small window a sideways scroll bar would hide the
  // newest line under it, and the end of a line out of view.
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The pane would otherwise take dropped files as text instead of the window.
  setAcceptDrops(false);
}

void EventLog::AppendLog(const QString& text, LogLevel level) {
  // Line breaks of the text itself stay lines of the same report.
  QString body = text;
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  body.replace(QLatin1Char('\r'), QLatin1Char('\n'));

  QTextCharFormat format;
  format.setForeground(LogLevelColor(int(level)));
  format.setFontWeight(QFont::Bold);

  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(FormatLogLine(QTime::currentTime(), body) + QLatin1Char('\n'), format);

  setTextCursor(end);  // drops the user's selection, caret at the new end
  ensureCursorVisible();
  ShowNewest();
  viewport()->repaint();
}

void EventLog::ShowNewest() {
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

void EventLog::resizeEvent(QResizeEvent* event) {
  // Lines wrap anew at the new width; a log that showed its newest line keeps
  // showing it, one the user has scrolled back stays where it is.
  const QScrollBar* bar = verticalScrollBar();
  const bool atNewest = bar->value() >= bar->maximum();
  QTextEdit::resizeEvent(event);
  if (atNewest) ShowNewest();
}

}  // namespace corvane
