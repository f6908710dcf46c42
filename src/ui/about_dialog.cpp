/*
 * Draws the program icon with QPainter and lays out a small box around it: icon on the left, text
 * beside it, OK below. The constructor leaves the text label empty; showEvent() fills it before
 * the base class handles the event.
 */
#include "ui/about_dialog.h"

#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace corvane {

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is laid out on a 16 by 16 grid and scaled by unit. At size 32 unit is 2, so the
    // body at (3, 1), 10 by 14, lands at (6, 2), 20 by 28.
    const double unit = size / 16.0;
    painter.setPen(QPen(QColor(200, 200, 200), unit));
    for (int i = 0; i < 4; ++i) {  // the pins on both sides
      // The rows fall at 3.5, 6.5, 9.5 and 12.5 grid units. Each line crosses the whole chip, and
      // the body painted afterwards hides its middle.
      const double y = (3.5 + 3 * i) * unit;
      painter.drawLine(QPointF(1 * unit, y), QPointF(15 * unit, y));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 60, 90));
    painter.drawRoundedRect(QRectF(3 * unit, 1 * unit, 10 * unit, 14 * unit), unit, unit);
    painter.setBrush(QColor(0, 170, 0));
    painter.drawEllipse(QPointF(5.5 * unit, 3.5 * unit), unit, unit);
    icon.addPixmap(pixmap);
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
  // Ties the dialog's size to the layout's hint, so the box adapts when showEvent() sets the text.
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
