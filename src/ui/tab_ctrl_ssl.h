// The small tab kit the main window hosts its pages in: a tab control that adds
// pages by title and activates them by index, and a page that keeps Enter and
// Esc to itself, so that neither ends the main window from inside a page.
#pragma once

#include <QTabWidget>
#include <QWidget>

namespace corvane {

class CTabPageSSL : public QWidget {
  Q_OBJECT
 public:
  explicit CTabPageSSL(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class CTabCtrlSSL : public QTabWidget {
  Q_OBJECT
 public:
  explicit CTabCtrlSSL(QWidget* parent = nullptr);

  // Appends a tab; the page stays owned by the caller's object tree. Returns
  // the tab's index.
  int AddSSLPage(const QString& title, int pageNumber, CTabPageSSL* page);
  // False and no change for an index that names no page.
  bool ActivateSSLPage(int index);
  int GetSSLActivePage() const { return currentIndex(); }
};

}  // namespace corvane
