#include "ui/port_combo_box.h"

#include <QSignalBlocker>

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
  for (const PortListItem& item : list_.items())
    addItem(QString::fromStdString(item.text), QVariant::fromValue<uint>(item.value));
  setCurrentIndex(list_.currentIndex());
  return ok;
}

int PortComboBox::SelectedPortNumber() const {
  if (currentIndex() < 0) return 0;
  return int(currentData().toUInt() & kPortValueNumberMask);
}

void PortComboBox::hidePopup() {
  QComboBox::hidePopup();
  emit closeUp();
}

}  // namespace corvane
