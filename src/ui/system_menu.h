// Where the window's "О программе..." item goes: appended, after a separator,
// to the window's system menu (the menu of the title bar's icon) where the
// program can add to it (Windows); on the window's menu bar elsewhere.
#pragma once

#include <QMenuBar>
#include <QString>
#include <QWidget>
#include <functional>

namespace corvane {

// Adds the item with this text; choosing it calls open (later, from the event
// loop). On Windows the item is added each time the window gets a new native
// window, with command 16, and the menu bar is left as it is.
void AddAboutItem(QWidget& window, QMenuBar& menuBar, const QString& text,
                  std::function<void()> open);

}  // namespace corvane
