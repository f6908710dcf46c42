// "Линии DTR/RTS…": how the adapter's DTR and RTS lines put the board into its
// bootloader before every run of the window and out of it afterwards: none, a
// wiring by its name, or steps written out, as the command's --boot and --after
// take them. Kept in the profile ("Config/BootEnter", "Config/BootLeave") as
// those texts.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "job/boot_lines.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace corvane {

class Settings;

// The stored texts, as the command would take them.
BootLineTexts StoredBootLines(const Settings& settings);
// The stored sequences; none, with error in the user's words, when a stored
// text (a profile edited by hand) is no sequence.
std::optional<BootLines> ReadBootLines(const Settings& settings, std::string& error);

// The controls carry object names for the tests: wiringList, enterEdit,
// leaveEdit, problemLabel.
class BootLinesDialog : public QDialog {
  Q_OBJECT
 public:
  BootLinesDialog(Settings& settings, QWidget* parent = nullptr);

  // OK: stores the choice when its steps can be played; otherwise says why
  // and stays open.
  void accept() override;

 private:
  void OnWiringChosen();
  BootLineTexts Chosen() const;

  Settings& settings_;
  QComboBox* wiringList_;
  QLineEdit* enterEdit_;
  QLineEdit* leaveEdit_;
  QLabel* problemLabel_;
};

}  // namespace corvane
