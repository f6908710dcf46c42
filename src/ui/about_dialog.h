// The About box, opened from the window's "О программе..." item.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>

namespace corvane {

// The program's icon: a chip on a board, drawn rather than loaded, so the
// program needs no image files.
QIcon AppIcon();

// The four lines of the About text; the second names the version.
QString AboutText();

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  QLabel* text() const { return text_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* text_;
};

}  // namespace corvane
