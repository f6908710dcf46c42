/*
 * Sends a WiFi name, a key and an interface choice to a board on a COM port, as a run on a worker
 * thread. Leaving a text field copies its text into ssid or key, and choosing a port sets
 * selectedPort; UpdateControls() derives from these and from jobRunning what is enabled. Start()
 * copies the inputs into configJob, locks the page and hands the job to worker_. The run reports
 * its end through ConfigDone(), which passes to the UI thread, where OnConfigDone() unlocks the
 * page.
 */
#include "ui/device_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "job/run_history.h"
#include "ports/port_names.h"
#include "report/stopped_text.h"
#include "ui/app.h"
#include "ui/dialog_units.h"
#include "ui/history_dialog.h"
#include "ui/main_window.h"
#include "ui/port_combo_box.h"
#include "ui/ui_thread.h"

namespace corvane {

namespace {

// Hands the widget back after naming it, so that the constructor's initialiser list can create and
// name a member in one expression.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Sets a radio button even to unchecked, which an exclusive pair refuses.
void SetRadio(QRadioButton* button, bool checked) {
  button->setAutoExclusive(false);
  button->setChecked(checked);
  button->setAutoExclusive(true);
}

}  // namespace

DevicePage::DevicePage(MainWindow& window)
    : mainWindow_(window),
      frameStatic_(Named(new QFrame(this), "frameStatic")),
      ssidEdit_(Named(new QLineEdit(this), "ssidEdit")),
      keyEdit_(Named(new QLineEdit(this), "keyEdit")),
      keyLabel_(Named(new QLabel(QStringLiteral("Ключ"), this), "keyLabel")),
      setButton_(Named(new QPushButton(QStringLiteral("Установить"), this), "setButton")),
      defaultsButton_(
          Named(new QPushButton(QStringLiteral("По умолчанию"), this), "defaultsButton")),
      portList_(Named(new PortComboBox(this), "portList")),
      rsGateRadio_(Named(new QRadioButton(QStringLiteral("RsGate"), this), "rsGateRadio")),
      pppRadio_(Named(new QRadioButton(QStringLiteral("PPPoS"), this), "pppRadio")),
      verboseCheck_(Named(new QCheckBox(QStringLiteral("Подробно"), this), "verboseCheck")),
      stopButton_(Named(new QPushButton(QStringLiteral("Стоп"), this), "stopButton")) {
  keyEdit_->setEchoMode(QLineEdit::Password);  // the key is a secret
  // Equal hints, so that the two boxes share any extra width equally; both
  // give up width before anything overlaps in a small window.
  for (QLineEdit* box : {ssidEdit_, keyEdit_})
    box->setMinimumWidth(DialogUnits(*this, 24, 0).width());

  // The widest need wins, so both labels fit whatever the font, and the three buttons get one
  // common width.
  const int buttonWidth =
      std::max({DialogUnits(*this, 57, 14).width(), defaultsButton_->sizeHint().width(),
                setButton_->sizeHint().width()});
  defaultsButton_->setFixedWidth(buttonWidth);
  setButton_->setFixedWidth(buttonWidth);
  stopButton_->setFixedWidth(buttonWidth);
  stopButton_->setAutoDefault(false);
  QSizePolicy keepPlace = stopButton_->sizePolicy();
  // A hidden widget normally gives up its place in the layout; this reserves the place while no
  // run is going.
  keepPlace.setRetainSizeWhenHidden(true);
  stopButton_->setSizePolicy(keepPlace);
  stopButton_->hide();
  frameStatic_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  frameStatic_->setMinimumWidth(0);

  auto* group = new QGroupBox(QStringLiteral("Интерфейс"), this);
  auto* groupRow = new QHBoxLayout(group);
  groupRow->addWidget(rsGateRadio_);
  groupRow->addSpacing(DialogUnits(*this, 12, 0).width());
  groupRow->addWidget(pppRadio_);
  // With both buttons unchecked InterfaceValue() returns kNoInterface until one is chosen.
  SetRadio(rsGateRadio_, false);
  SetRadio(pppRadio_, false);

  // Columns 1 and 3 (the name and key boxes) share the extra width equally;
  // the port list spans both, and the buttons on the right move.
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Порт"), this), 0, 0);
  grid->addWidget(portList_, 0, 1, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Имя WiFi"), this), 1, 0);
  grid->addWidget(ssidEdit_, 1, 1);
  grid->addWidget(keyLabel_, 1, 2);
  grid->addWidget(keyEdit_, 1, 3);
  grid->addWidget(defaultsButton_, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowMinimumHeight(1, DialogUnits(*this, 0, 26).height());

  auto* bottom = new QHBoxLayout();
  bottom->addWidget(group);
  bottom->addWidget(frameStatic_, 1);
  bottom->addWidget(verboseCheck_);
  bottom->addSpacing(DialogUnits(*this, 8, 0).width());
  // During a run "Стоп" stands above "Установить", beside the interface
  // group, whose height it fits in: the page neither grows nor jumps.
  auto* buttons = new QVBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(stopButton_);
  buttons->addWidget(setButton_);
  bottom->addLayout(buttons);
  grid->addLayout(bottom, 2, 0, 1, 5);
  grid->setRowStretch(3, 1);

  // eventFilter() watches the two boxes for loss of focus, which is when typed text is taken over.
  ssidEdit_->installEventFilter(this);
  keyEdit_->installEventFilter(this);
  connect(setButton_, &QPushButton::clicked, this, &DevicePage::Start);
  // closeUp comes when the popup is hidden, while activated also covers a choice made by keyboard
  // without opening it. Both may arrive for one choice; the slot only copies the selection, so a
  // second call changes nothing.
  connect(portList_, &PortComboBox::closeUp, this, &DevicePage::OnPortChosen);
  connect(portList_, &QComboBox::activated, this, &DevicePage::OnPortChosen);
  connect(defaultsButton_, &QPushButton::clicked, this, &DevicePage::Defaults);
  connect(stopButton_, &QPushButton::clicked, this, &DevicePage::Stop);
  connect(&worker_, &WorkerRun::Finished, this, &DevicePage::OnRunFinished);

  UpdateControls();
}

DevicePage::~DevicePage() {
  // The run uses this page and its configJob, so it has to be over before the members are
  // destroyed.
  WaitForRun();
}

void DevicePage::UpdateControls() {
  const bool idle = jobRunning == 0;
  // Tests the values taken over, not the text in the boxes: a name still being typed does not
  // count until its box loses focus.
  const bool ready = idle && portList_->count() > 0 && portList_->currentIndex() >= 0 &&
                     selectedPort > 0 && !ssid.isEmpty() && !key.isEmpty();
  setButton_->setEnabled(ready);
  // The radio buttons are not in this list and stay enabled during a run; Start() has already read
  // them, so a change then applies to the next run. The stop button is handled by Start(), Stop()
  // and OnConfigDone().
  for (QWidget* input : std::initializer_list<QWidget*>{
           portList_, defaultsButton_, ssidEdit_, keyLabel_, frameStatic_, keyEdit_, verboseCheck_})
    input->setEnabled(idle);
}

void DevicePage::RefillPorts(int wanted, PortEnumerator& source) {
  portList_->Refill(wanted, source);
  UpdateControls();
}

void DevicePage::OnPortChosen() {
  // Becomes 0 when nothing is selected, which UpdateControls() and Start() both treat as no port.
  selectedPort = portList_->SelectedPortNumber();
  UpdateControls();
}

void DevicePage::OnNameTaken() {
  ssid = ssidEdit_->text();
  UpdateControls();
}

void DevicePage::OnKeyTaken() {
  key = keyEdit_->text();
  UpdateControls();
}

void DevicePage::Defaults() {
  const Settings& settings = mainWindow_.app().settings();
  SetNetwork(settings.Configured(QStringLiteral("Config/DefaultNss")),
             settings.Configured(QStringLiteral("Config/DefaultKey")));
}

void DevicePage::SetNetwork(const QString& name, const QString& networkKey) {
  // The members are set directly, because setText() causes no loss of focus and the event filter
  // would not pick the new texts up.
  ssid = name;
  key = networkKey;
  ssidEdit_->setText(ssid);
  keyEdit_->setText(key);
  UpdateControls();
}

void DevicePage::SetInterface(int value) {
  // 0 checks RsGate and 1 checks PPPoS; any other value clears both.
  SetRadio(rsGateRadio_, value == 0);
  SetRadio(pppRadio_, value == 1);
}

int DevicePage::InterfaceValue() const {
  if (rsGateRadio_->isChecked()) return 0;
  if (pppRadio_->isChecked()) return 1;
  return kNoInterface;
}

void DevicePage::SetVerbose(bool verbose) {
  verboseCheck_->setChecked(verbose);
}

bool DevicePage::IsVerbose() const {
  return verboseCheck_->isChecked();
}

// Every refusal before jobRunning is set simply returns after logging its reason, so the page
// stays unlocked and the user can correct the input and try again.
void DevicePage::Start() {
  if (portList_->count() == 0) {
    mainWindow_.AppendLog(QStringLiteral("Коммуникационные порты не найдены"), LogLevel::Error);
    return;
  }
  if (selectedPort <= 0) {
    mainWindow_.AppendLog(QStringLiteral("Выберите порт из списка"), LogLevel::Error);
    return;
  }
  WaitForRun();  // the last run is past its end call; this only collects its thread

  configJob.logWindow = &mainWindow_;
  configJob.pageWindow = this;
  const PortIdentity port = ResolvePort(selectedPort);
  configJob.portNumber = port.number;
  configJob.portDevice = port.device;
  configJob.verbose = verboseCheck_->isChecked();
  configJob.ssid = ssid.toStdString();
  configJob.key = key.toStdString();
  configJob.menuKeys = MenuKeysFor(rsGateRadio_->isChecked());
  // This is how a later Stop() reaches the run: the job is given the check that belongs to
  // worker_.
  configJob.stopCheck = worker_.StopCheck();
  // The board must get exactly what was typed: refuse before anything is sent.
  if (const std::string why = CheckConsoleText(configJob); !why.empty()) {
    mainWindow_.AppendLog(QString::fromStdString(why), LogLevel::Error);
    return;
  }
  // The page is locked before the worker starts, since from then on the run uses configJob and a
  // second Start() must not overwrite it.
  jobRunning = 1;
  UpdateControls();
  mainWindow_.SetBusy(true);
  stopButton_->setEnabled(true);
  stopButton_->show();
  // Read here and captured by value, so the worker thread does not touch the widget. With neither
  // button checked this gives "pppos", in line with the false passed to MenuKeysFor() above.
  const std::string interface = rsGateRadio_->isChecked() ? "rsgate" : "pppos";
  // The body runs on the worker thread. The run fills the history entry, which is moved into the
  // history before the verdict is returned.
  if (!worker_.Start([this, interface] {
        HistoryEntry entry;
        const Verdict verdict = RunConfigJobForHistory(configJob, interface, entry);
        AppendDesktopHistory(std::move(entry), mainWindow_);
        return verdict;
      })) {
    // No run exists, so no ConfigDone() will come to unlock the page; everything set above is
    // undone here.
    stopButton_->hide();
    mainWindow_.AppendLog(QStringLiteral("Не удалось запустить задание"), LogLevel::Error);
    jobRunning = 0;
    UpdateControls();
    mainWindow_.SetBusy(false);
  }
}

void DevicePage::Stop() {
  // Nothing to stop when idle. Otherwise this is only a request: jobRunning stays set and the page
  // stays locked until OnConfigDone().
  if (jobRunning == 0) return;
  worker_.RequestStop();
  stopButton_->setEnabled(false);  // asked once; the run ends at its next safe point
}

void DevicePage::OnRunFinished() {
  if (worker_.EndedByStop())
    mainWindow_.AppendLog(QString::fromStdString(ConfigStoppedText()), LogLevel::Warning);
}

void DevicePage::ConfigDone(const ConfigJob&) {
  // Called from the run, while widgets may be touched only on the UI thread, so the unlocking is
  // passed over to it.
  CallOnUiThread(this, [this] { OnConfigDone(); });
}

void DevicePage::OnConfigDone() {
  // Reverses the locking done in Start(). jobRunning must be cleared before UpdateControls(),
  // which would otherwise keep the inputs disabled.
  mainWindow_.SetBusy(false);
  stopButton_->hide();
  jobRunning = 0;
  UpdateControls();
  mainWindow_.setWindowTitle(MainWindow::Caption());
}

bool DevicePage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == ssidEdit_) OnNameTaken();
    if (watched == keyEdit_) OnKeyTaken();
  }
  // The event is passed on after the text has been taken; swallowing it would keep the line edit
  // from handling its own loss of focus.
  return TabPage::eventFilter(watched, event);
}

}  // namespace corvane
