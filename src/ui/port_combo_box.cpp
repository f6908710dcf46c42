#include "ui/port_combo_box.h"

#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace corvane {

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool PortComboBox::Refill(int wanted, PortEnumerator& source) {
  list_.SetCurrentIndex(currentIndex());
  const bool ok = list_.Refill(wanted, source);
  const QSignalBlocker quiet(this);
  clear();
  for (const PortListItem& item : list_.items()) {
    const QString text = QString::fromStdString(item.text);
    addItem(text, QVariant::fromValue<uint>(item.value));
    setItemData(count() - 1, text, Qt::ToolTipRole);
  }
  setCurrentIndex(list_.currentIndex());
  return ok;
}

int PortComboBox::SelectedPortNumber() const {
  if (currentIndex() < 0) return 0;
  return int(currentData().toUInt() & kPortValueNumberMask);
}

QString PortComboBox::ShownText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, field.width());
}

void PortComboBox::hidePopup() {
  QComboBox::hidePopup();
  emit closeUp();
}

void PortComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = ShownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace corvane
