/*
 * Asks for the chip family, an address range and, for a backup, the output file before a read or
 * an erase. One constructor builds both forms, but only a read gets the file row, so a null
 * fileEdit_ marks an erase for the other methods. accept() parses the range into range_ and checks
 * the file; a failure is shown in problemLabel_ and the dialog stays open. range() holds the
 * entered addresses only once accept() has parsed them.
 */
#include "ui/board_job_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

BoardJobDialog::BoardJobDialog(MemoryOperation operation, QWidget* parent)
    : QDialog(parent), operation_(operation) {
  const bool read = operation == MemoryOperation::Read;
  setWindowTitle(read ? QStringLiteral("Резервная копия") : QStringLiteral("Стереть"));
  targetList_ = new QComboBox(this);
  targetList_->setObjectName(QStringLiteral("targetList"));
  // The item data carries the enum value that target() casts back, so the wording and order of the
  // entries can change without touching target().
  targetList_->addItem(QStringLiteral("PIC24F (последовательный бутлоадер)"),
                       int(MemoryTarget::Pic24));
  targetList_->addItem(QStringLiteral("STM32 (загрузчик в ПЗУ)"), int(MemoryTarget::Stm32));
  rangeEdit_ = new QLineEdit(this);
  rangeEdit_->setObjectName(QStringLiteral("rangeEdit"));
  rangeEdit_->setPlaceholderText(read
                                     ? QStringLiteral("вся память; или ОТ-ДО, например 0-0x3fff")
                                     : QStringLiteral("вся память; или ОТ-ДО: страницы диапазона"));
  problemLabel_ = new QLabel(this);
  problemLabel_->setObjectName(QStringLiteral("problemLabel"));
  problemLabel_->setWordWrap(true);
  problemLabel_->setStyleSheet(QStringLiteral("color: #800000"));
  problemLabel_->hide();

  auto* form = new QFormLayout();
  form->addRow(QStringLiteral("Микросхема"), targetList_);
  if (read) {
    fileEdit_ = new QLineEdit(this);
    fileEdit_->setObjectName(QStringLiteral("fileEdit"));
    auto* browse = new QPushButton(QStringLiteral("Выбрать"), this);
    // Push buttons in a QDialog are auto-default, so without this Enter could open the file dialog
    // instead of confirming with OK.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &BoardJobDialog::Browse);
    auto* file = new QHBoxLayout();
    file->addWidget(fileEdit_, 1);
    file->addWidget(browse);
    form->addRow(QStringLiteral("Файл HEX"), file);
  }
  form->addRow(QStringLiteral("Адреса"), rangeEdit_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)
      ->setText(read ? QStringLiteral("Прочитать") : QStringLiteral("Стереть"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &BoardJobDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &BoardJobDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  if (!read)
    layout->addWidget(new QLabel(
        QStringLiteral("Перед стиранием программа назовёт микросхему и адреса и спросит ещё раз."),
        this));
  layout->addWidget(problemLabel_);
  layout->addWidget(buttons);
  // At least 460 pixels wide; the zero height leaves the hint's own height in force.
  resize(sizeHint().expandedTo(QSize(460, 0)));
}

MemoryTarget BoardJobDialog::target() const {
  return MemoryTarget(targetList_->currentData().toInt());
}

QString BoardJobDialog::filePath() const {
  // An erase has no file field and gives an empty path.
  return fileEdit_ ? fileEdit_->text().trimmed() : QString();
}

void BoardJobDialog::Browse() {
  const QString chosen =
      QFileDialog::getSaveFileName(this, QStringLiteral("Резервная копия"), filePath(),
                                   QStringLiteral("Intel HEX (*.hex);;Все файлы (*)"));
  // A cancelled file dialog returns an empty string, and the path already typed then stays.
  // Browse() is connected only where fileEdit_ exists, so it needs no null check.
  if (!chosen.isEmpty()) fileEdit_->setText(QDir::toNativeSeparators(chosen));
}

void BoardJobDialog::accept() {
  std::string error;
  // The range is checked before the file, so when both are wrong the user sees the range message
  // first. range_ is written directly and may already hold new addresses when the file check below
  // refuses.
  if (!ParseAddressRangeText(rangeEdit_->text().trimmed().toStdString(), range_, error)) {
    problemLabel_->setText(QString::fromStdString(error));
    problemLabel_->show();
    return;
  }
  // Only a backup needs a path, and a field with nothing but spaces counts as empty because
  // filePath() trims it.
  if (fileEdit_ && filePath().isEmpty()) {
    problemLabel_->setText(QStringLiteral("Укажите файл, в который записать прочитанное"));
    problemLabel_->show();
    return;
  }
  QDialog::accept();
}

}  // namespace corvane
