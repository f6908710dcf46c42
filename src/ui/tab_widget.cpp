#include "ui/tab_widget.h"

#include <QKeyEvent>

namespace corvane {

void TabPage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

TabWidget::TabWidget(QWidget* parent) : QTabWidget(parent) {
  // The pages are as tall as their controls; the extra height of the window
  // belongs to the log pane below.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int TabWidget::AddPage(const QString& title, int pageNumber, TabPage* page) {
  page->setProperty("pageNumber", pageNumber);
  return addTab(page, title);
}

bool TabWidget::ActivatePage(int index) {
  if (index < 0 || index >= count()) return false;
  setCurrentIndex(index);
  return true;
}

}  // namespace corvane
