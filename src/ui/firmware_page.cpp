#include "ui/firmware_page.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <future>
#include <limits>
#include <memory>

#include "job/run_history.h"
#include "ports/port_names.h"
#include "report/program_ending.h"
#include "ui/app.h"
#include "ui/boot_lines_dialog.h"
#include "ui/dialog_units.h"
#include "ui/history_dialog.h"
#include "ui/main_window.h"
#include "ui/port_combo_box.h"
#include "ui/recent_file_list.h"
#include "ui/ui_thread.h"

namespace corvane {

namespace {

constexpr int kBaudRate = 57600;

QString JoinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (LastPathSeparator(folder) == folder.size() - 1) return folder + name;  // the root
  return folder + QDir::separator() + name;
}

int ClampToInt(int64_t value) {
  return int(std::clamp<int64_t>(value, 0, std::numeric_limits<int>::max()));
}

template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

FirmwarePage::FirmwarePage(MainWindow& window)
    : mainWindow_(window),
      fileEdit_(Named(new QLineEdit(this), "fileEdit")),
      browseButton_(Named(new QPushButton(QStringLiteral("Выбрать"), this), "browseButton")),
      locationLabel_(Named(new QLabel(QStringLiteral("Location"), this), "locationLabel")),
      portList_(Named(new PortComboBox(this), "portList")),
      writeButton_(Named(new QPushButton(QStringLiteral("Запись"), this), "writeButton")),
      verifyButton_(Named(new QPushButton(QStringLiteral("Проверка"), this), "verifyButton")),
      progressBar_(Named(new QProgressBar(this), "progressBar")),
      percentLabel_(Named(new QLabel(QStringLiteral("0%"), this), "percentLabel")),
      stopButton_(Named(new QPushButton(QStringLiteral("Стоп"), this), "stopButton")) {
  // The location line is one pixel smaller than the other texts, whatever
  // their size in points.
  QFont small = locationLabel_->font();
  small.setPixelSize(std::max(1, QFontInfo(small).pixelSize() - 1));
  locationLabel_->setFont(small);
  locationLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The file box gives up width before anything overlaps.
  fileEdit_->setMinimumWidth(DialogUnits(*this, 40, 0).width());

  const int buttonWidth =
      std::max({DialogUnits(*this, 50, 14).width(), browseButton_->sizeHint().width(),
                writeButton_->sizeHint().width(), verifyButton_->sizeHint().width()});
  for (QPushButton* button : {browseButton_, writeButton_, verifyButton_, stopButton_})
    button->setFixedWidth(buttonWidth);
  writeButton_->setEnabled(false);
  verifyButton_->setEnabled(false);

  progressBar_->setTextVisible(false);
  percentLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Hidden between runs, but keeping their place, so the page does not jump.
  for (QWidget* widget :
       std::initializer_list<QWidget*>{progressBar_, percentLabel_, locationLabel_, stopButton_}) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
  }
  progressBar_->hide();
  percentLabel_->hide();
  stopButton_->hide();
  stopButton_->setAutoDefault(false);

  // Column 1 (the port list) takes all extra width: the file box, the location
  // line, the port list and the progress bar grow with it, the buttons and the
  // per-cent text move. During a run "Стоп" stands under "Проверка".
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Файл прошивки"), this), 0, 0, 1, 4);
  grid->addWidget(fileEdit_, 1, 0, 1, 3);
  grid->addWidget(browseButton_, 1, 3);
  grid->addWidget(locationLabel_, 2, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Порт"), this), 3, 0);
  grid->addWidget(portList_, 3, 1);
  grid->addWidget(writeButton_, 3, 2);
  grid->addWidget(verifyButton_, 3, 3);
  grid->addWidget(progressBar_, 4, 0, 1, 2);
  grid->addWidget(percentLabel_, 4, 2);
  grid->addWidget(stopButton_, 4, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowMinimumHeight(3, DialogUnits(*this, 0, 22).height());
  grid->setRowStretch(5, 1);

  fileEdit_->installEventFilter(this);
  connect(browseButton_, &QPushButton::clicked, this, &FirmwarePage::Browse);
  connect(writeButton_, &QPushButton::clicked, this, [this] { StartJob(false); });
  connect(verifyButton_, &QPushButton::clicked, this, [this] { StartJob(true); });
  connect(stopButton_, &QPushButton::clicked, this, &FirmwarePage::Stop);
  connect(&worker_, &WorkerRun::Finished, this, &FirmwarePage::OnRunFinished);
  connect(portList_, &PortComboBox::closeUp, this, &FirmwarePage::OnPortChosen);
  connect(portList_, &QComboBox::activated, this, &FirmwarePage::OnPortChosen);
  connect(fileEdit_, &QLineEdit::textChanged, this, &FirmwarePage::UpdateControls);

  UpdateControls();
  RefreshPathDisplay();
}

FirmwarePage::~FirmwarePage() {
  if (question_) question_->done(QMessageBox::No);  // the run must not wait for it
  WaitForRun();
}

void FirmwarePage::SetFile(const QString& given) {
  // The system's own separators, whichever way the path came (a drop's URL, a
  // profile edited by hand): the box and the location line show the path as
  // the user writes it, and the page joins it with the same separator.
  const QString path = QDir::toNativeSeparators(given);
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

QString FirmwarePage::GetFilePath() const {
  // While the user is in the box it shows the whole path.
  if (fileEdit_->hasFocus()) return fileEdit_->text();
  return JoinPath(folder_, fileEdit_->text());
}

void FirmwarePage::RefreshPathDisplay() {
  const QString fullPath = JoinPath(folder_, fileName_);
  if (!folder_.isEmpty()) {
    locationLabel_->setText(QStringLiteral("Расположение: ") + folder_);
    locationLabel_->show();
  } else {
    locationLabel_->hide();
  }
  fileEdit_->setMaxLength(3 * std::max<int>(int(fullPath.size()), 260) / 2);
  fileEdit_->setText(fileEdit_->hasFocus() ? fullPath : fileName_);
}

void FirmwarePage::UpdateControls() {
  const bool idle = jobRunning == 0;
  const bool ready = idle && portList_->count() > 0 && portList_->currentIndex() >= 0 &&
                     selectedPort > 0 && !fileEdit_->text().isEmpty();
  portList_->setEnabled(idle);
  browseButton_->setEnabled(idle);
  fileEdit_->setEnabled(idle);
  writeButton_->setEnabled(ready);
  verifyButton_->setEnabled(ready);
}

void FirmwarePage::RefillPorts(int wanted, PortEnumerator& source) {
  portList_->Refill(wanted, source);
  UpdateControls();
}

void FirmwarePage::OnPortChosen() {
  selectedPort = portList_->SelectedPortNumber();
  UpdateControls();
}

void FirmwarePage::Browse() {
  const QString lastFile = mainWindow_.app().settings().String(QStringLiteral("Config/Filename1"));
  const QString chosen = QFileDialog::getOpenFileName(
      this, QStringLiteral("Открыть"), lastFile,
      // "*", not "*.*": outside Windows "*.*" leaves out names without a dot.
      QStringLiteral("Intel HEX(*.hex);;Все файлы (*)"), nullptr, QFileDialog::ReadOnly);
  if (chosen.isEmpty()) return;
  SetFile(chosen);
  mainWindow_.app().AddRecentFile(QDir::toNativeSeparators(chosen));
}

void FirmwarePage::StartJob(bool verifyOnly) {
  if (!BeginRun()) return;
  FillRun(job);
  job.filePath = GetFilePath().toStdString();
  job.verifyOnly = verifyOnly;
  // An STM32 file is written or compared as by the command; protection is
  // removed only for a write, and only when the user says yes.
  job.stm32 = Stm32Request{};
  job.stm32.program = true;
  job.stm32.unprotect = !verifyOnly;
  job.stm32.confirm = [this](const std::string& question) { return Confirm(question); };
  memoryRun_.reset();
  changesBoard_ = !verifyOnly;
  LaunchRun([this](HistoryEntry& entry) { return RunProgrammingJobForHistory(job, entry); });
}

void FirmwarePage::StartMemoryJob(MemoryOperation operation, MemoryTarget target,
                                  const AddressRange& range, const QString& filePath) {
  if (jobRunning != 0 || !BeginRun()) return;
  memoryJob_ = MemoryJob{};
  FillRun(memoryJob_);
  memoryJob_.filePath = filePath.toStdString();
  memoryJob_.range = range;
  memoryJob_.confirm = [this](const std::string& question) { return Confirm(question); };
  memoryJob_.spanWindow = this;
  memoryRun_ = std::make_pair(operation, target);
  changesBoard_ = operation == MemoryOperation::Erase;
  LaunchRun([this, operation, target](HistoryEntry& entry) {
    return RunMemoryJobForHistory(operation, target, memoryJob_, entry);
  });
}

bool FirmwarePage::BeginRun() {
  jobRunning = 1;
  mainWindow_.SetBusy(true);
  UpdateControls();
  if (portList_->count() == 0) {
    mainWindow_.AppendLog(QStringLiteral("Коммуникационные порты не найдены"), LogLevel::Error);
    return RefuseStart(), false;
  }
  if (selectedPort <= 0) {
    mainWindow_.AppendLog(QStringLiteral("Выберите порт из списка"), LogLevel::Error);
    return RefuseStart(), false;
  }
  WaitForRun();  // the last run is past its end call; this only collects its thread
  std::string bootError;
  const std::optional<BootLines> boot = ReadBootLines(mainWindow_.app().settings(), bootError);
  if (!boot) {
    mainWindow_.AppendLog(QString::fromStdString(bootError), LogLevel::Error);
    return RefuseStart(), false;
  }
  bootLines_ = *boot;
  return true;
}

void FirmwarePage::FillRun(ProgrammingJob& record) {
  record.bootLines = NoBootLines(bootLines_) ? nullptr : &bootLines_;
  record.logWindow = &mainWindow_;
  record.pageWindow = this;
  record.stopCheck = worker_.StopCheck();
  const PortIdentity port = ResolvePort(selectedPort);
  record.portNumber = port.number;
  record.portDevice = port.device;
  record.baudRate = kBaudRate;
}

void FirmwarePage::LaunchRun(std::function<Verdict(HistoryEntry&)> run) {
  facts_ = RunFacts{};
  span_.reset();
  seconds_ = 0;
  UpdateControls();
  progressBar_->setRange(0, 1);
  progressBar_->setValue(0);
  progressBar_->show();
  // While the run connects, the last run's end would read as this one's.
  percentLabel_->setText(QStringLiteral("0%"));
  lastPercent_ = 0;
  percentLabel_->show();
  boardChanged_ = false;
  stopButton_->setEnabled(true);
  stopButton_->show();
  if (!worker_.Start([this, run = std::move(run)] {
        HistoryEntry entry;
        const Verdict verdict = run(entry);
        seconds_ = entry.seconds;
        AppendDesktopHistory(std::move(entry), mainWindow_);
        return verdict;
      })) {
    progressBar_->hide();
    percentLabel_->hide();
    stopButton_->hide();
    mainWindow_.AppendLog(QStringLiteral("Не удалось запустить задание"), LogLevel::Error);
    RefuseStart();
  }
}

void FirmwarePage::RefuseStart() {
  jobRunning = 0;
  UpdateControls();
  mainWindow_.SetBusy(false);
}

void FirmwarePage::Stop() {
  if (jobRunning == 0) return;
  worker_.RequestStop();
  stopButton_->setEnabled(false);  // asked once; the run ends at its next safe point
  if (question_) question_->done(QMessageBox::No);  // a stop at the question is a no
}

bool FirmwarePage::Confirm(const std::string& question) {
  QString text = QString::fromStdString(question);
  if (memoryRun_ && memoryRun_->first == MemoryOperation::Erase)
    text += QStringLiteral("\nСтирание нельзя отменить.");
  // The question is put up on the UI thread and the run waits here for the
  // answer; the UI thread goes on serving the window meanwhile, so "Стоп"
  // works and no nested event loop holds anyone up.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> answered = answer->get_future();
  CallOnUiThread(this, [this, &text, answer] { Ask(text, answer); });
  return answered.get();
}

void FirmwarePage::Ask(const QString& question, std::shared_ptr<std::promise<bool>> answer) {
  if (worker_.StopRequested()) return answer->set_value(false);
  auto* box = new QMessageBox(QMessageBox::Question, MainWindow::Caption(), question,
                              QMessageBox::Yes | QMessageBox::No, &mainWindow_);
  box->setObjectName(QStringLiteral("runQuestion"));
  box->button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
  box->button(QMessageBox::No)->setText(QStringLiteral("Нет"));
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);  // closing the question is a no
  // Not modal: "Стоп" stays usable while the run waits for the answer.
  box->setWindowModality(Qt::NonModal);
  connect(box, &QMessageBox::finished, this, [this, box, answer] {
    if (question_ != box) return;  // answered already
    question_ = nullptr;
    answer->set_value(box->clickedButton() == box->button(QMessageBox::Yes) &&
                      !worker_.StopRequested());
    box->deleteLater();
  });
  question_ = box;
  box->show();
}

void FirmwarePage::OnRunFinished() {
  // The command's closing line: what was done, or how far the run got and
  // what the board may hold now.
  const Verdict verdict = worker_.EndedByStop() ? Verdict::Stopped : worker_.verdict();
  std::string text;
  if (memoryRun_) {
    text = EndText(MemoryEndings(memoryRun_->first, memoryRun_->second, facts_.chip, span_,
                                 seconds_, boardChanged_),
                   verdict);
  } else {
    text = EndText(ProgramEndings(facts_, seconds_, job.verifyOnly, boardChanged_), verdict);
  }
  if (!text.empty())
    mainWindow_.AppendLog(QString::fromStdString(text),
                          verdict == Verdict::Succeeded ? LogLevel::Success
                          : verdict == Verdict::Stopped ? LogLevel::Warning
                                                        : LogLevel::Error);
  EndRun();
}

void FirmwarePage::Facts(const RunFacts& facts) {
  if (facts.boardChanged) boardChanged_ = true;
  // Once the board may have changed, it stays so for the rest of the run.
  const bool changed = facts_.boardChanged || facts.boardChanged;
  facts_ = facts;
  facts_.boardChanged = changed;
}

void FirmwarePage::Span(const MemorySpan& span) {
  span_ = span;
}

void FirmwarePage::Progress(uint32_t done, uint32_t total) {
  if (done > 0 && changesBoard_) boardChanged_ = true;  // write or erase progress
  CallOnUiThread(this, [this, done, total] { OnProgress(done, total); });
}

// The run has said all it will. The page is idle again once the run's thread
// is collected and its closing line shown (OnRunFinished): a test or a user
// that sees the page idle sees the whole log and the run's history line.
void FirmwarePage::ProgDone(const ProgrammingJob&) {}

void FirmwarePage::OnProgress(int64_t done, int64_t total) {
  if (total > 0) {
    const int percent = int(done * 100 / total);
    if (percent != lastPercent_ || done == 0) {
      percentLabel_->setText(QStringLiteral("%1%").arg(percent));
      lastPercent_ = percent;
      mainWindow_.setWindowTitle(mainWindow_.isMinimized()
                                     ? QStringLiteral("%1%").arg(percent)
                                     : QStringLiteral("%1% выполнено").arg(percent));
    }
    progressBar_->setRange(0, ClampToInt(total));
    progressBar_->setValue(ClampToInt(done));
  } else {
    // A range of 0 to 0 would make the bar a moving "busy" bar; it stays still
    // and empty instead.
    progressBar_->setRange(0, 1);
    progressBar_->setValue(0);
  }
}

void FirmwarePage::EndRun() {
  mainWindow_.SetBusy(false);
  progressBar_->hide();
  percentLabel_->hide();
  stopButton_->hide();
  jobRunning = 0;
  UpdateControls();
  mainWindow_.setWindowTitle(MainWindow::Caption());
}

bool FirmwarePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fileEdit_ &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    RefreshPathDisplay();
  return TabPage::eventFilter(watched, event);
}

}  // namespace corvane
