// Window sizes are given in dialog units of the window's font: a quarter of the
// average character width across, an eighth of the character height down.
#pragma once

#include <QFontMetrics>
#include <QSize>
#include <QWidget>

namespace corvane {

inline QSize DialogUnits(const QWidget& widget, int cx, int cy) {
  const QFontMetrics metrics(widget.font());
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int baseX = (letters / 26 + 1) / 2;
  const int baseY = metrics.height();
  return QSize(cx * baseX / 4, cy * baseY / 8);
}

}  // namespace corvane
