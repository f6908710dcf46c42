// "Резервная копия…" and "Стереть…" of the "Плата" menu: what the run is to
// do before it goes to the firmware page's port. No file tells the chip
// family, so the user names it; the address range is optional (all of program
// memory without it). The erase itself is asked for again by its run, once the
// chip is known, naming what will be erased.
#pragma once

#include <QDialog>

#include "job/memory_operation.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace corvane {

// The controls carry object names for the tests: targetList, fileEdit (a
// backup only), rangeEdit, problemLabel.
class BoardJobDialog : public QDialog {
  Q_OBJECT
 public:
  BoardJobDialog(MemoryOperation operation, QWidget* parent = nullptr);

  // OK: closes when the range (and a backup's file) can be used; otherwise
  // says why and stays open.
  void accept() override;

  MemoryTarget target() const;
  const AddressRange& range() const { return range_; }
  QString filePath() const;

 private:
  void Browse();

  MemoryOperation operation_;
  QComboBox* targetList_;
  QLineEdit* fileEdit_ = nullptr;
  QLineEdit* rangeEdit_;
  QLabel* problemLabel_;
  AddressRange range_;
};

}  // namespace corvane
