#include "ui/about_dialog.h"

#include <QGridLayout>
#include <QPixmap>
#include <QPushButton>

namespace corvane {

// The same mark as the installed icon (packaging/icons), built into the program.
QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/corvane_prog/icons/corvane-programmer-%1.png").arg(size),
                 QSize(size, size));
  }
  return icon;
}

QString AboutText() {
  return QStringLiteral(
             "Программатор Corvane\n"
             "Версия программы %1.%2 сборка %3\n"
             "\n"
             "Запись прошивки и настройка плат через COM-порт")
      .arg(CORVANE_VERSION_MAJOR)
      .arg(CORVANE_VERSION_MINOR)
      .arg(CORVANE_VERSION_BUILD);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), text_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("О программе"));
  auto* icon = new QLabel(this);
  icon->setPixmap(AppIcon().pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setHorizontalSpacing(16);
  layout->addWidget(icon, 0, 0);
  layout->addWidget(text_, 0, 1);
  layout->addWidget(ok, 1, 1, Qt::AlignRight);
}

void AboutDialog::showEvent(QShowEvent* event) {
  text_->setText(AboutText());
  QDialog::showEvent(event);
}

}  // namespace corvane
