#include "ui/tab_ctrl_ssl.h"

#include <QKeyEvent>

namespace corvane {

void CTabPageSSL::keyPressEvent(QKeyEvent* event) {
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

CTabCtrlSSL::CTabCtrlSSL(QWidget* parent) : QTabWidget(parent) {
  // The pages are as tall as their controls; the extra height of the window
  // belongs to the log pane below.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int CTabCtrlSSL::AddSSLPage(const QString& title, int pageNumber, CTabPageSSL* page) {
  page->setProperty("pageNumber", pageNumber);
  return addTab(page, title);
}

bool CTabCtrlSSL::ActivateSSLPage(int index) {
  if (index < 0 || index >= count()) return false;
  setCurrentIndex(index);
  return true;
}

}  // namespace corvane
