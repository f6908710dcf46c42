/*
 * Runs a firmware write or a verification from one tab page of the main window. StartJob puts the
 * chosen file and port into a job kept in the page and starts a worker thread on it. The worker's
 * reports return through Progress and ProgDone, which hand them to the UI thread and block the
 * worker until they are handled. The UI thread must therefore keep serving events until the end
 * report has arrived, and only then join the thread. While jobRunning is not 0 the inputs stay
 * locked, so the buttons cannot begin a second run.
 */
#include "ui/tab_page_prog.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <algorithm>
#include <limits>

#include "ports/port_names.h"
#include "ui/app.h"
#include "ui/dialog_units.h"
#include "ui/main_dialog.h"
#include "ui/recent_files.h"
#include "ui/ui_thread.h"

namespace corvane {

namespace {

// The last percentage shown, kept for the program's whole life: a new run shows
// the last run's value until its own first progress report.
int lastPercent = 0;

constexpr int kBaudRate = 57600;

// Puts together what SetFile took apart. With "/" as separator, "/fw" and "a.hex" give
// "/fw/a.hex"; the root "/" already ends in one, so nothing is inserted and "//a.hex" cannot
// arise.
QString JoinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (LastPathSeparator(folder) == folder.size() - 1) return folder + name;  // the root
  return folder + QDir::separator() + name;
}

// QProgressBar counts in int, while a 32-bit report can reach 4294967295; that is held at
// 2147483647 instead of turning negative in the cast.
int ClampToInt(int64_t value) {
  return int(std::clamp<int64_t>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

CTabPageProg::CTabPageProg(Ccorvane_progDlg& window)
    : mainWindow(window),
      fileEdit(new QLineEdit(this)),
      browseButton(new QPushButton(QStringLiteral("Выбрать"), this)),
      locationLabel(new QLabel(QStringLiteral("Location"), this)),
      portList(new CComPortCombo(this)),
      writeButton(new QPushButton(QStringLiteral("Запись"), this)),
      verifyButton(new QPushButton(QStringLiteral("Проверка"), this)),
      progressBar(new QProgressBar(this)),
      percentLabel(new QLabel(QStringLiteral("0%"), this)) {
  // The location line is a little smaller than the other texts.
  QFont small = locationLabel->font();
  small.setPointSizeF(small.pointSizeF() - 0.75);
  locationLabel->setFont(small);
  // With the width hint ignored, a long folder path cannot force the whole page wider.
  locationLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  // The widest caption sets the width of all three buttons, so none is cut off; the dialog-unit
  // size is the lower bound.
  const int buttonWidth =
      std::max({DialogUnits(*this, 50, 14).width(), browseButton->sizeHint().width(),
                writeButton->sizeHint().width(), verifyButton->sizeHint().width()});
  for (QPushButton* button : {browseButton, writeButton, verifyButton})
    button->setFixedWidth(buttonWidth);
  writeButton->setEnabled(false);
  verifyButton->setEnabled(false);

  progressBar->setTextVisible(false);
  percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Hidden between runs, but keeping their place, so the page does not jump.
  for (QWidget* widget :
       std::initializer_list<QWidget*>{progressBar, percentLabel, locationLabel}) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
  }
  progressBar->hide();
  percentLabel->hide();

  // Column 1 (the port list) takes all extra width: the file box, the location
  // line, the port list and the progress bar grow with it, the buttons and the
  // per-cent text move.
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Файл прошивки"), this), 0, 0, 1, 4);
  grid->addWidget(fileEdit, 1, 0, 1, 3);
  grid->addWidget(browseButton, 1, 3);
  grid->addWidget(locationLabel, 2, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Порт"), this), 3, 0);
  grid->addWidget(portList, 3, 1);
  grid->addWidget(writeButton, 3, 2);
  grid->addWidget(verifyButton, 3, 3);
  grid->addWidget(progressBar, 4, 0, 1, 3);
  grid->addWidget(percentLabel, 4, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowMinimumHeight(3, DialogUnits(*this, 0, 22).height());
  // Row 5 holds nothing and takes the spare height, which keeps the rows above it together at the
  // top.
  grid->setRowStretch(5, 1);

  fileEdit->installEventFilter(this);
  connect(browseButton, &QPushButton::clicked, this, &CTabPageProg::Browse);
  connect(writeButton, &QPushButton::clicked, this, [this] { StartJob(false); });
  connect(verifyButton, &QPushButton::clicked, this, [this] { StartJob(true); });
  // Both signals only reread the list, so getting the two for one choice does no harm.
  connect(portList, &CComPortCombo::closeUp, this, &CTabPageProg::OnPortChosen);
  connect(portList, &QComboBox::activated, this, &CTabPageProg::OnPortChosen);
  connect(fileEdit, &QLineEdit::textChanged, this, &CTabPageProg::UpdateControls);

  UpdateControls();
  RefreshPathDisplay();
}

// Destroying a std::thread that is still joinable terminates the program, and the worker uses this
// page and its job, so the run has to end before the members go.
CTabPageProg::~CTabPageProg() {
  WaitForRun();
}

// "/fw/a.hex" has its last separator at 3 and splits into "/fw" and "a.hex"; "/a.hex" has it at 0
// and keeps "/" as folder. A bare name clears the folder, which hides the location line.
void CTabPageProg::SetFile(const QString& path) {
  const int separator = LastPathSeparator(path);
  if (separator < 0) {
    folder_.clear();
    fileName_ = path;
  } else {
    // A file in the root keeps the root as its folder, so the path stays whole.
    folder_ = path.left(separator == 0 ? 1 : separator);
    fileName_ = path.mid(separator + 1);
  }
  RefreshPathDisplay();
}

QString CTabPageProg::GetFilePath() const {
  // While the user is in the box it shows the whole path.
  if (fileEdit->hasFocus()) return fileEdit->text();
  return JoinPath(folder_, fileEdit->text());
}

void CTabPageProg::RefreshPathDisplay() {
  const QString fullPath = JoinPath(folder_, fileName_);
  if (!folder_.isEmpty()) {
    locationLabel->setText(QStringLiteral("Расположение: ") + QDir::toNativeSeparators(folder_));
    locationLabel->show();
  } else {
    locationLabel->hide();
  }
  // The limit has to be raised before the text is set, because QLineEdit cuts text to its maximum
  // length. A path of up to 260 characters gives 3 * 260 / 2 = 390, one of 400 gives 600.
  fileEdit->setMaxLength(3 * std::max<int>(int(fullPath.size()), 260) / 2);
  fileEdit->setText(fileEdit->hasFocus() ? fullPath : fileName_);
}

// Derives every enabled state from the current values, so it can be called after any change and in
// any order. A run needs a chosen port and a non-empty file box.
void CTabPageProg::UpdateControls() {
  const bool idle = jobRunning == 0;
  const bool ready = idle && portList->count() > 0 && portList->currentIndex() >= 0 &&
                     selectedPort > 0 && !fileEdit->text().isEmpty();
  portList->setEnabled(idle);
  browseButton->setEnabled(idle);
  fileEdit->setEnabled(idle);
  writeButton->setEnabled(ready);
  verifyButton->setEnabled(ready);
}

void CTabPageProg::OnPortChosen() {
  selectedPort = portList->SelectedPortNumber();
  UpdateControls();
}

void CTabPageProg::Browse() {
  const QString lastFile =
      mainWindow.app().GetProfileString(QStringLiteral("Config"), QStringLiteral("Filename1"));
  const QString chosen = QFileDialog::getOpenFileName(
      this, QStringLiteral("Открыть"), lastFile, QStringLiteral("Intel HEX(*.hex);;All Files (*)"),
      nullptr, QFileDialog::ReadOnly);
  if (chosen.isEmpty()) return;
  // JoinPath inserts the native separator, so the path is converted first and does not end up with
  // mixed ones.
  SetFile(QDir::toNativeSeparators(chosen));
  mainWindow.app().AddToRecentFileList(QDir::toNativeSeparators(chosen));
}

// Locks the page before checking anything, so each refusal below must leave through RefuseStart,
// or the page and the window would stay busy.
void CTabPageProg::StartJob(bool verifyOnly) {
  jobRunning = 1;
  mainWindow.SetBusy(true);
  UpdateControls();
  if (portList->count() == 0) {
    mainWindow.AppendLog(QStringLiteral("Коммуникационные порты не найдены"), LogLevel::Error);
    return RefuseStart();
  }
  if (selectedPort <= 0) {
    mainWindow.AppendLog(QStringLiteral("Выберите порт из списка"), LogLevel::Error);
    return RefuseStart();
  }
  JoinWorker();  // the last run is past its end call; this only collects its thread
  // The job is filled only after the join, since the previous thread was given this same object.
  job.filePath = GetFilePath().toStdString();
  job.logWindow = &mainWindow;
  job.pageWindow = this;
  job.stopCheck = nullptr;
  const PortIdentity port = ResolvePort(selectedPort);
  job.portNumber = port.number;
  job.portDevice = port.device;
  job.baudRate = kBaudRate;
  job.verifyOnly = verifyOnly ? 1 : 0;
  UpdateControls();
  progressBar->setValue(0);
  progressBar->show();
  percentLabel->show();
  // std::thread throws when the system cannot start a thread. No end report will come then, so the
  // bar and the busy state are undone here.
  try {
    worker_ = std::thread([this] { RunProgrammingJob(job); });
  } catch (const std::system_error&) {
    progressBar->hide();
    percentLabel->hide();
    mainWindow.AppendLog(QStringLiteral("Не удалось запустить задание"), LogLevel::Error);
    RefuseStart();
  }
}

void CTabPageProg::RefuseStart() {
  jobRunning = 0;
  UpdateControls();
  mainWindow.SetBusy(false);
}

// Blocks the calling worker until OnProgress has returned.
void CTabPageProg::Progress(uint32_t done, uint32_t total) {
  CallOnUiThread(this, [this, done, total] { OnProgress(done, total); });
}

void CTabPageProg::ProgDone(const ProgrammingJob&) {
  CallOnUiThread(this, [this] { OnProgDone(); });
}

// The percentage is rounded down: 767 of 768 gives 99, and 100 appears only once done reaches
// total. The 64-bit parameters keep done * 100 from overflowing for large 32-bit counts. A total
// of 0 skips the division and leaves a range of 0 to 0, which QProgressBar shows as a busy
// indicator.
void CTabPageProg::OnProgress(int64_t done, int64_t total) {
  if (total > 0) {
    const int percent = int(done * 100 / total);
    // Reports within the same per cent leave the label and title alone. A report with nothing done
    // is let through even so, because lastPercent may already be 0 from before and the title still
    // has to change.
    if (percent != lastPercent || done == 0) {
      percentLabel->setText(QStringLiteral("%1%").arg(percent));
      lastPercent = percent;
      mainWindow.setWindowTitle(mainWindow.isMinimized()
                                    ? QStringLiteral("%1%").arg(percent)
                                    : QStringLiteral("%1% выполнено").arg(percent));
    }
  }
  // The range goes first, because QProgressBar ignores a value outside its current range.
  progressBar->setRange(0, ClampToInt(total));
  progressBar->setValue(ClampToInt(done));
}

// Runs while the worker is blocked in ProgDone. Joining right here would deadlock, each thread
// waiting for the other, so the join is queued for after this handler has returned.
void CTabPageProg::OnProgDone() {
  mainWindow.SetBusy(false);
  progressBar->hide();
  percentLabel->hide();
  jobRunning = 0;
  UpdateControls();
  mainWindow.setWindowTitle(Ccorvane_progDlg::Caption());
  // The worker is still inside its end call; collect the thread once it is out.
  QMetaObject::invokeMethod(
      this, [this] { JoinWorker(); }, Qt::QueuedConnection);
}

// A plain join could hang: the worker may be waiting for this thread to handle a report. Serving
// events lets the reports through until OnProgDone clears jobRunning; after that the worker has
// only to return.
void CTabPageProg::WaitForRun() {
  while (jobRunning != 0 && worker_.joinable())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  JoinWorker();
}

// Joining a thread that is not joinable throws, so the check lets this be called before the first
// run and again after a join.
void CTabPageProg::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

// Switches the box between whole path and bare name as focus comes and goes. The event is only
// observed; the box still gets it.
bool CTabPageProg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fileEdit &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    RefreshPathDisplay();
  return CTabPageSSL::eventFilter(watched, event);
}

}  // namespace corvane
