// The small tab kit the main window hosts its pages in: a tab control that adds
// pages by title and activates them by index, and a page that keeps Enter and
// Esc to itself, so that neither ends the main window from inside a page.
#pragma once

#include <QTabWidget>
#include <QWidget>

namespace corvane {

class TabPage : public QWidget {
  Q_OBJECT
 public:
  explicit TabPage(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TabWidget : public QTabWidget {
  Q_OBJECT
 public:
  explicit TabWidget(QWidget* parent = nullptr);

  // Appends a tab; the page stays owned by the caller's object tree. Returns
  // the tab's index.
  int AddPage(const QString& title, int pageNumber, TabPage* page);
  // False and no change for an index that names no page.
  bool ActivatePage(int index);
  int ActivePage() const { return currentIndex(); }
};

}  // namespace corvane
