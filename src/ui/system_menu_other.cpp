// No system menu the program can add to: the item is on the menu bar.
#include "ui/system_menu.h"

#include <QAction>

namespace corvane {

void AddAboutItem(QWidget& window, QMenuBar& menuBar, const QString& text,
                  std::function<void()> open) {
  QObject::connect(menuBar.addAction(text), &QAction::triggered, &window,
                   [open = std::move(open)] { open(); });
}

}  // namespace corvane
