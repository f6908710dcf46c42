/*
 * Lets the user choose how DTR and RTS are moved and keeps the choice in the profile as two texts.
 * A named wiring is stored as its name under both keys; custom steps are stored as written, one
 * text for each direction. The constructor works out the list entry from the stored texts,
 * OnWiringChosen() shows that entry's steps in the fields, and Chosen() turns the controls back
 * into texts. accept() and ReadBootLines() check the texts with the same parser and the same field
 * names, so both report problems in the same terms.
 */
#include "ui/boot_lines_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/settings.h"

namespace corvane {
namespace {

const QString kEnterKey = QStringLiteral("Config/BootEnter");
const QString kLeaveKey = QStringLiteral("Config/BootLeave");
// The list's entries besides the wirings: their item data.
const QString kNone;
// Must differ from the name of every wiring, because OnWiringChosen() and Chosen() recognise the
// custom entry by this text alone.
const QString kCustom = QStringLiteral("*");

// The fields as the window's messages name them.
const std::string kEnterField = "входа в загрузчик";
const std::string kLeaveField = "выхода из загрузчика";

// Looks for an exact, case-sensitive match. The result points into kModemLineWirings, so the
// caller does not own it; nullptr means the text names no wiring.
const ModemLineWiring* WiringNamed(const QString& name) {
  for (const ModemLineWiring& wiring : kModemLineWirings)
    if (name == QString::fromUtf8(wiring.name.data(), qsizetype(wiring.name.size())))
      return &wiring;
  return nullptr;
}

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

BootLineTexts StoredBootLines(const Settings& settings) {
  // Trimmed, so that stray spaces in the profile do not defeat the exact name match in
  // WiringNamed().
  return {settings.String(kEnterKey).trimmed().toStdString(),
          settings.String(kLeaveKey).trimmed().toStdString()};
}

std::optional<BootLines> ReadBootLines(const Settings& settings, std::string& error) {
  return ParseBootLineTexts(StoredBootLines(settings), kEnterField, kLeaveField, error);
}

BootLinesDialog::BootLinesDialog(Settings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setWindowTitle(QStringLiteral("Линии DTR/RTS"));
  wiringList_ = new QComboBox(this);
  wiringList_->setObjectName(QStringLiteral("wiringList"));
  enterEdit_ = new QLineEdit(this);
  enterEdit_->setObjectName(QStringLiteral("enterEdit"));
  leaveEdit_ = new QLineEdit(this);
  leaveEdit_->setObjectName(QStringLiteral("leaveEdit"));
  problemLabel_ = new QLabel(this);
  problemLabel_->setObjectName(QStringLiteral("problemLabel"));
  problemLabel_->setWordWrap(true);
  problemLabel_->setStyleSheet(QStringLiteral("color: #800000"));
  problemLabel_->hide();

  wiringList_->addItem(QStringLiteral("Не использовать"), kNone);
  for (const ModemLineWiring& wiring : kModemLineWirings)
    wiringList_->addItem(Text(wiring.name) + QStringLiteral(" — ") + Text(wiring.wiring),
                         Text(wiring.name));
  wiringList_->addItem(QStringLiteral("Свои шаги"), kCustom);

  auto* hint =
      new QLabel(QStringLiteral("Шаги ЛИНИЯ=1|0[:МС] через запятую: 1 — линия включена (на выводе "
                                "TTL-адаптера низкий уровень), МС — пауза после шага. Например: "
                                "dtr=1:100,dtr=0"),
                 this);
  hint->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &BootLinesDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &BootLinesDialog::reject);

  auto* form = new QFormLayout();
  form->addRow(QStringLiteral("Схема подключения"), wiringList_);
  form->addRow(QStringLiteral("Вход в загрузчик"), enterEdit_);
  form->addRow(QStringLiteral("Выход из загрузчика"), leaveEdit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(hint);
  layout->addWidget(problemLabel_);
  layout->addWidget(buttons);

  // The stored choice: nothing, one wiring for both ways, or steps.
  const BootLineTexts stored = StoredBootLines(settings_);
  const QString enter = QString::fromStdString(stored.enter);
  const QString leave = QString::fromStdString(stored.leave);
  // Starts from the last entry, the custom steps, which must therefore stay last in the list. It
  // remains chosen when neither test below fits, for example with "dtr=1:100,dtr=0" for entering
  // and nothing for leaving.
  int index = wiringList_->count() - 1;
  if (enter.isEmpty() && leave.isEmpty()) index = 0;
  // A wiring is selected only when both texts carry its name. A name in just one of them stays
  // under custom steps, where the fields show it as stored.
  if (enter == leave && WiringNamed(enter)) index = wiringList_->findData(enter);
  wiringList_->setCurrentIndex(index);
  // The fields are filled before OnWiringChosen() runs: it keeps these texts for custom steps and
  // replaces them for any other entry.
  enterEdit_->setText(enter);
  leaveEdit_->setText(leave);
  OnWiringChosen();
  // Connected after the first selection, which is handled by the direct call above. That call is
  // needed because setCurrentIndex() emits nothing when the index is already current.
  connect(wiringList_, &QComboBox::currentIndexChanged, this, &BootLinesDialog::OnWiringChosen);
  resize(sizeHint().expandedTo(QSize(480, 0)));
}

void BootLinesDialog::OnWiringChosen() {
  const QString chosen = wiringList_->currentData().toString();
  const bool custom = chosen == kCustom;
  // The steps of a wiring are shown for reading only; they can be edited just under the custom
  // entry.
  enterEdit_->setReadOnly(!custom);
  leaveEdit_->setReadOnly(!custom);
  problemLabel_->hide();
  if (custom) return;  // the steps shown last are a start for the user's own
  const ModemLineWiring* wiring = WiringNamed(chosen);
  // The entry for not using the lines has no wiring, so both fields are cleared.
  enterEdit_->setText(wiring ? Text(wiring->enter) : QString());
  leaveEdit_->setText(wiring ? Text(wiring->leave) : QString());
}

BootLineTexts BootLinesDialog::Chosen() const {
  const QString chosen = wiringList_->currentData().toString();
  // Returns the wiring's name rather than the steps shown in the fields, so that the constructor
  // can find the same entry again next time.
  if (chosen != kCustom) return {chosen.toStdString(), chosen.toStdString()};
  return {enterEdit_->text().trimmed().toStdString(), leaveEdit_->text().trimmed().toStdString()};
}

void BootLinesDialog::accept() {
  const BootLineTexts chosen = Chosen();
  std::string error;
  // The parsed result is dropped, as only the verdict matters here; the texts themselves are
  // stored. Neither key is written until both texts have passed, so a refused choice leaves the
  // profile unchanged.
  if (!ParseBootLineTexts(chosen, kEnterField, kLeaveField, error)) {
    problemLabel_->setText(QString::fromStdString(error));
    problemLabel_->show();
    return;
  }
  settings_.Set(kEnterKey, QString::fromStdString(chosen.enter));
  settings_.Set(kLeaveKey, QString::fromStdString(chosen.leave));
  QDialog::accept();
}

}  // namespace corvane
