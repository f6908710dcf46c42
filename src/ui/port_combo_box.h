// The port list of both pages: a drop-down list that shows a PortList, each
// item's data holding its port value (the number in the low 16 bits, 0 for the
// none entry).
#pragma once

#include <QComboBox>

#include "ports/port_list.h"

namespace corvane {

class PortComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit PortComboBox(QWidget* parent = nullptr);

  // Rebuilds the items from the source and selects the wanted port; a negative
  // argument keeps the port selected now. False when the enumeration failed.
  bool Refill(int wanted, PortEnumerator& source);

  // The choices of the list (includeNone, serialOnly, presentOnly, noneText)
  // and the wanted port of the last refill.
  PortList& model() { return list_; }

  // The port number of the selected item's value; 0 when nothing is selected.
  int SelectedPortNumber() const;

  // The selected item's text as the closed list shows it: shortened in the
  // middle when the list is narrow, so that the "(COMn)" end stays in sight.
  QString ShownText() const;

  void hidePopup() override;

 signals:
  // The drop-down has closed, whether or not the user picked something.
  void closeUp();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PortList list_;
};

}  // namespace corvane
