// Where the window's "О программе..." item goes: appended, after a separator,
// to the window's system menu (the menu of the title bar's icon) where the
// program can add to it (Windows); on the window's menu bar elsewhere.
#pragma once

#include <QMenuBar>
#include <QString>
#include <QWidget>
#include <functional>

namespace corvane {

// Adds the item with this text; choosing it calls open. On Windows the item is
// added, with command 16, to each native window the window gets, the menu bar
// is left as it is, and open is called from the event loop, not from inside
// the window procedure.
void AddAboutItem(QWidget& window, QMenuBar& menuBar, const QString& text,
                  std::function<void()> open);

}  // namespace corvane
