/*
 * Combo box that mirrors the port list kept in list_, which supplies the entries and the
 * selection, and emits closeUp when its popup is hidden.
 */
#include "ui/com_port_combo.h"

#include <QSignalBlocker>

namespace corvane {

CComPortCombo::CComPortCombo(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool CComPortCombo::Refill(int wanted, PortEnumerator& source) {
  // The user may have picked another entry since the last refill, so the list learns the current
  // one first.
  list_.SetCurrentIndex(currentIndex());
  const bool ok = list_.Refill(wanted, source);
  // Keeps listeners from seeing the passing selections while the entries are replaced.
  const QSignalBlocker quiet(this);
  clear();
  for (const PortListItem& item : list_.items())
    addItem(QString::fromStdString(item.text), QVariant::fromValue<uint>(item.value));
  setCurrentIndex(list_.currentIndex());
  return ok;
}

int CComPortCombo::SelectedPortNumber() const {
  if (currentIndex() < 0) return 0;
  // The item value holds more than the number, so the mask cuts the rest away.
  return int(currentData().toUInt() & kPortValueNumberMask);
}

void CComPortCombo::hidePopup() {
  QComboBox::hidePopup();
  emit closeUp();
}

}  // namespace corvane
