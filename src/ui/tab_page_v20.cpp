/*
 * Sends a WiFi name, a key and an interface choice to a device through its console menu, on a
 * worker thread. The boxes are copied into ssid and key when they lose focus, and Start fills the
 * job from those copies, not from the boxes. ConfigDone brings the end of the run back to the UI
 * thread while the worker waits, so the thread can be joined only after that handler has returned.
 * jobRunning marks the time between start and end report, during which the Set button and the
 * inputs listed in UpdateControls are disabled.
 */
#include "ui/tab_page_v20.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <algorithm>

#include "ports/port_names.h"
#include "ui/app.h"
#include "ui/dialog_units.h"
#include "ui/main_dialog.h"
#include "ui/ui_thread.h"

namespace corvane {

namespace {

// The console's menu keys for each interface mode.
const std::vector<int32_t> kRsGateKeys = {'5', '6', 'e', 'g', 'h'};
const std::vector<int32_t> kPppKeys = {'8', '3', 'f'};

// Sets a radio button even to unchecked, which an exclusive pair refuses.
void SetRadio(QRadioButton* button, bool checked) {
  // While exclusivity is off, checking this button does not uncheck its neighbour either, so a
  // caller has to set both buttons, as SetInterface does.
  button->setAutoExclusive(false);
  button->setChecked(checked);
  button->setAutoExclusive(true);
}

}  // namespace

CTabPageV20::CTabPageV20(Ccorvane_progDlg& window)
    : mainWindow(window),
      frameStatic(new QFrame(this)),
      ssidEdit(new QLineEdit(this)),
      keyEdit(new QLineEdit(this)),
      keyLabel(new QLabel(QStringLiteral("Ключ"), this)),
      setButton(new QPushButton(QStringLiteral("Установить"), this)),
      defaultsButton(new QPushButton(QStringLiteral("По умолчанию"), this)),
      portList(new CComPortCombo(this)),
      rsGateRadio(new QRadioButton(QStringLiteral("RsGate"), this)),
      pppRadio(new QRadioButton(QStringLiteral("PPPoS"), this)),
      verboseCheck(new QCheckBox(QStringLiteral("Подробно"), this)) {
  keyEdit->setEchoMode(QLineEdit::Password);  // the key is a secret
  // Equal hints, so that the two boxes also share any extra width equally.
  const QSize boxHint = DialogUnits(*this, 72, 14);
  // The same minimum for both boxes, together with the equal column stretch below, keeps them the
  // same width.
  for (QLineEdit* box : {ssidEdit, keyEdit})
    box->setMinimumWidth(boxHint.width());

  // The longer caption decides the width of both buttons, with the dialog-unit size as the lower
  // bound.
  const int buttonWidth =
      std::max({DialogUnits(*this, 57, 14).width(), defaultsButton->sizeHint().width(),
                setButton->sizeHint().width()});
  defaultsButton->setFixedWidth(buttonWidth);
  setButton->setFixedWidth(buttonWidth);
  frameStatic->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  auto* group = new QGroupBox(QStringLiteral("Интерфейс"), this);
  auto* groupRow = new QHBoxLayout(group);
  groupRow->addWidget(rsGateRadio);
  groupRow->addSpacing(DialogUnits(*this, 12, 0).width());
  groupRow->addWidget(pppRadio);
  SetRadio(rsGateRadio, false);
  SetRadio(pppRadio, false);

  // Columns 1 and 3 (the name and key boxes) share the extra width equally;
  // the port list spans both, and the buttons on the right move.
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Порт"), this), 0, 0);
  grid->addWidget(portList, 0, 1, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Имя WiFi"), this), 1, 0);
  grid->addWidget(ssidEdit, 1, 1);
  grid->addWidget(keyLabel, 1, 2);
  grid->addWidget(keyEdit, 1, 3);
  grid->addWidget(defaultsButton, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowMinimumHeight(1, DialogUnits(*this, 0, 26).height());

  auto* bottom = new QHBoxLayout();
  bottom->addWidget(group);
  bottom->addWidget(frameStatic, 1);
  bottom->addWidget(verboseCheck);
  bottom->addSpacing(DialogUnits(*this, 8, 0).width());
  bottom->addWidget(setButton, 0, Qt::AlignBottom);
  // The bottom row is a layout of its own across all five columns, so its widgets do not affect
  // the column widths of the boxes one by one.
  grid->addLayout(bottom, 2, 0, 1, 5);
  grid->setRowStretch(3, 1);

  // The filter reports when a box loses focus, which is the moment its text is taken.
  ssidEdit->installEventFilter(this);
  keyEdit->installEventFilter(this);
  connect(setButton, &QPushButton::clicked, this, &CTabPageV20::Start);
  connect(portList, &CComPortCombo::closeUp, this, &CTabPageV20::OnPortChosen);
  connect(portList, &QComboBox::activated, this, &CTabPageV20::OnPortChosen);
  connect(defaultsButton, &QPushButton::clicked, this, &CTabPageV20::Defaults);

  UpdateControls();
}

// The worker uses this page and its job, and a std::thread destroyed while joinable terminates the
// program, so the run is waited out first.
CTabPageV20::~CTabPageV20() {
  WaitForRun();
}

// Tests the taken ssid and key, not the text in the boxes: a name still being typed does not count
// until its box loses focus.
void CTabPageV20::UpdateControls() {
  const bool idle = jobRunning == 0;
  const bool ready = idle && portList->count() > 0 && portList->currentIndex() >= 0 &&
                     selectedPort > 0 && !ssid.isEmpty() && !key.isEmpty();
  setButton->setEnabled(ready);
  for (QWidget* input : std::initializer_list<QWidget*>{
           portList, defaultsButton, ssidEdit, keyLabel, frameStatic, keyEdit, verboseCheck})
    input->setEnabled(idle);
}

void CTabPageV20::OnPortChosen() {
  selectedPort = portList->SelectedPortNumber();
  UpdateControls();
}

void CTabPageV20::OnNameTaken() {
  ssid = ssidEdit->text();
  UpdateControls();
}

void CTabPageV20::OnKeyTaken() {
  key = keyEdit->text();
  UpdateControls();
}

// Setting a box's text from code causes no focus change, so the event filter would not take it;
// ssid and key are therefore assigned directly. A default that is empty leaves the Set button
// disabled.
void CTabPageV20::Defaults() {
  Ccorvane_progApp& app = mainWindow.app();
  ssid = app.GetConfiguredString(QStringLiteral("DefaultNss"));
  key = app.GetConfiguredString(QStringLiteral("DefaultKey"));
  ssidEdit->setText(ssid);
  keyEdit->setText(key);
  UpdateControls();
}

// Any value other than 0 or 1 unchecks both buttons, and InterfaceValue then returns kNoInterface.
void CTabPageV20::SetInterface(int value) {
  SetRadio(rsGateRadio, value == 0);
  SetRadio(pppRadio, value == 1);
}

int CTabPageV20::InterfaceValue() const {
  if (rsGateRadio->isChecked()) return 0;
  if (pppRadio->isChecked()) return 1;
  return kNoInterface;
}

// Both checks come before jobRunning is set, so a refusal can simply return with nothing to undo.
void CTabPageV20::Start() {
  if (portList->count() == 0) {
    mainWindow.AppendLog(QStringLiteral("Коммуникационные порты не найдены"), LogLevel::Error);
    return;
  }
  if (selectedPort <= 0) {
    mainWindow.AppendLog(QStringLiteral("Выберите порт из списка"), LogLevel::Error);
    return;
  }
  // Set before the thread exists, so that the Set button is already disabled when the run begins
  // and cannot start another.
  jobRunning = 1;
  UpdateControls();
  mainWindow.SetBusy(true);
  JoinWorker();  // the last run is past its end call; this only collects its thread

  // Filled only after the join above, because the previous thread was given this same object.
  configJob.logWindow = &mainWindow;
  configJob.pageWindow = this;
  const PortIdentity port = ResolvePort(selectedPort);
  configJob.portNumber = port.number;
  configJob.portDevice = port.device;
  configJob.verbose = verboseCheck->isChecked();
  // toStdString encodes as UTF-8, so a name of four Cyrillic letters becomes eight bytes.
  configJob.ssid = ssid.toStdString();
  configJob.key = key.toStdString();
  // The keys are fixed for the run here; a later click on a radio button affects only the next
  // one. With neither button checked, kPppKeys is used.
  configJob.menuKeys = rsGateRadio->isChecked() ? kRsGateKeys : kPppKeys;
  // Without a thread there will be no end report, so the catch block itself releases the page and
  // the window.
  try {
    worker_ = std::thread([this] { RunConfigJob(configJob); });
  } catch (const std::system_error&) {
    mainWindow.AppendLog(QStringLiteral("Не удалось запустить задание"), LogLevel::Error);
    jobRunning = 0;
    UpdateControls();
    mainWindow.SetBusy(false);
  }
}

// Blocks the calling worker until OnConfigDone has returned; the job passed in is not used, as the
// page holds it already.
void CTabPageV20::ConfigDone(const ConfigJob&) {
  CallOnUiThread(this, [this] { OnConfigDone(); });
}

// The worker is still blocked in ConfigDone here, so a direct join would leave both threads
// waiting for each other.
void CTabPageV20::OnConfigDone() {
  mainWindow.SetBusy(false);
  jobRunning = 0;
  UpdateControls();
  mainWindow.setWindowTitle(Ccorvane_progDlg::Caption());
  // The worker is still inside its end call; collect the thread once it is out.
  QMetaObject::invokeMethod(
      this, [this] { JoinWorker(); }, Qt::QueuedConnection);
}

// Keeps serving events because the worker may be blocked in a report to this thread. OnConfigDone
// clears jobRunning and so ends the loop; the join then waits only for the worker to return.
void CTabPageV20::WaitForRun() {
  while (jobRunning != 0 && worker_.joinable())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  JoinWorker();
}

// Does nothing before the first run or after an earlier join, where join itself would throw.
void CTabPageV20::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

// Takes a box's text as it loses focus and passes the event on, so the box handles it as usual.
bool CTabPageV20::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == ssidEdit) OnNameTaken();
    if (watched == keyEdit) OnKeyTaken();
  }
  return CTabPageSSL::eventFilter(watched, event);
}

}  // namespace corvane
