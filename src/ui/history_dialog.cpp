/*
 * Builds a read-only window over the desktop program's history file and appends that program's own
 * runs to the same history. The constructor does all its work at once: it reads the entries, turns
 * each into a row of texts through HistoryRow, and lays out the table, the file's path and a Close
 * button. Later additions to the file do not reach a window that is already open.
 * AppendDesktopHistory is independent of the window and reports a failed write to the log instead
 * of to its caller.
 */
#include "ui/history_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "report/history_table.h"
#include "ui/dialog_units.h"

namespace corvane {

namespace {

// The file column keeps a long path's end ("…/firmware/app.hex"): the name
// tells files apart; the whole path is in the cell's tooltip.
class ElideLeftDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideLeft;
  }
};

// Zero-based positions in what HistoryColumnTitles and HistoryRow return; they must move together
// with any change of the columns there, or tooltips and stretching land on the wrong cells.
constexpr int kWhatColumn = 8, kShaColumn = 9, kErrorColumn = 10;

}  // namespace

HistoryDialog::HistoryDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Журнал работ"));
  const std::filesystem::path file = HistoryFilePath();
  const std::vector<HistoryEntry> entries = ReadHistory(file);
  const std::vector<std::string> titles = HistoryColumnTitles();

  // Both dimensions are fixed here, before the loop, because setItem needs an existing row and
  // column; an empty history gives headers over no rows.
  table_ =
      new QTableWidget(static_cast<int>(entries.size()), static_cast<int>(titles.size()), this);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  // The view does not take ownership of a delegate, so the table is also made its parent and
  // deletes it.
  table_->setItemDelegateForColumn(kWhatColumn, new ElideLeftDelegate(table_));
  QStringList headers;
  for (const std::string& title : titles)
    headers << QString::fromStdString(title);
  table_->setHorizontalHeaderLabels(headers);
  for (size_t row = 0; row < entries.size(); ++row) {
    const std::vector<std::string> cells = HistoryRow(entries[row]);
    for (size_t column = 0; column < cells.size(); ++column) {
      auto* item = new QTableWidgetItem(QString::fromStdString(cells[column]));
      // Whatever a column cannot show in full, its tooltip does.
      if (column == kShaColumn) item->setToolTip(QString::fromStdString(entries[row].fileSha256));
      if (column == kWhatColumn || column == kErrorColumn) item->setToolTip(item->text());
      table_->setItem(static_cast<int>(row), static_cast<int>(column), item);
    }
  }
  // The short columns as wide as their texts; the file and the error share
  // what is left of the window, so the table never runs past its edge.
  QHeaderView* header = table_->horizontalHeader();
  // The call without a column sets the mode of all sections, so it has to come before the two that
  // single out columns.
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(kWhatColumn, QHeaderView::Stretch);
  header->setSectionResizeMode(kErrorColumn, QHeaderView::Stretch);
  table_->scrollToBottom();

  // u8string gives UTF-8 whatever the platform's narrow encoding is, which is what fromUtf8
  // expects.
  const std::u8string path = file.u8string();
  auto* where = new QLabel(QString::fromUtf8(reinterpret_cast<const char*>(path.c_str())), this);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close carries the reject role, so the button box emits rejected for it, not accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addWidget(where);
  layout->addWidget(buttons);
  resize(DialogUnits(*this, 640, 240));
}

// The entry is taken by value, so its program and version can be filled in here over whatever the
// caller set, and then moved on. An empty result from AppendHistory means success.
void AppendDesktopHistory(HistoryEntry entry, LogWindow& log) {
  entry.program = "desktop";
  entry.version = std::to_string(CORVANE_VERSION_MAJOR) + "." +
                  std::to_string(CORVANE_VERSION_MINOR) + "." +
                  std::to_string(CORVANE_VERSION_BUILD);
  const std::string problem = AppendHistory(std::move(entry));
  if (problem.empty()) return;
  const std::u8string path = HistoryFilePath().u8string();
  log.Log(
      "Не удалось дописать журнал работ " + std::string(path.begin(), path.end()) + ": " + problem,
      LogLevel::Warning);
}

}  // namespace corvane
