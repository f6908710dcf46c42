/*
 * Runs the main window: two job pages, a log, menus for board jobs and history, and the settings
 * that survive between starts. Construction builds the widgets, loads the settings into them,
 * places the window and then begins watching ports. Events from workers and from the port watcher
 * are passed to the UI thread before they touch a widget. A count of runs makes the window busy,
 * which blocks closing, OK and the board jobs. Move, resize, show and state changes all feed a
 * record of the last normal frame, so that a window closed maximised is stored at its normal size.
 */
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/about_dialog.h"
#include "ui/app.h"
#include "ui/board_job_dialog.h"
#include "ui/boot_lines_dialog.h"
#include "ui/device_page.h"
#include "ui/dialog_units.h"
#include "ui/event_log.h"
#include "ui/firmware_page.h"
#include "ui/history_dialog.h"
#include "ui/system_menu.h"
#include "ui/tab_widget.h"
#include "ui/ui_thread.h"

namespace corvane {

namespace {

const QSize kMinimumSize(450, 350);
constexpr int kPlacementMargin = 5;  // a stored left or top edge must leave this much on screen
// States in which the frame on screen is not the one to restore; FollowFrame records nothing
// during them and OuterGeometryToStore falls back to the recorded frame.
constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;

// The cast holds for all three types, because QDragMoveEvent derives from QDropEvent and
// QDragEnterEvent from QDragMoveEvent. A drag-leave event carries no data and falls to the
// default.
bool IsFileDrag(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      const QMimeData* mime = static_cast<QDropEvent*>(event)->mimeData();
      return mime && mime->hasUrls();
    }
    default:
      return false;
  }
}

}  // namespace

const QString& MainWindow::Caption() {
  static const QString caption = QStringLiteral("Программатор Corvane");
  return caption;
}

// InitDialog relies on the widgets from BuildWindow, and port events use both pages, so the watch
// is started after both steps.
MainWindow::MainWindow(App& app, std::unique_ptr<PortEnumerator> ports, bool watchPorts,
                       QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      app_(app),
      portSource_(ports ? std::move(ports) : MakeSystemPortEnumerator()) {
  BuildWindow();
  InitDialog();
  if (watchPorts) StartPortWatch();
  // Asks to cancel the end of the session only during a run and only if the session manager
  // permits interaction.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (!QueryEndSession() && manager.allowsInteraction()) manager.cancel();
  });
}

// Stopping the watcher first ends the flow of new port events. The pages are child widgets and
// outlive this body, so waiting on them here is valid; the base class deletes them afterwards.
MainWindow::~MainWindow() {
  if (portWatcher_) portWatcher_->Stop();
  // Runs report to this window until their end; let them finish first.
  firmwarePage_->WaitForRun();
  devicePage_->WaitForRun();
}

// Creates every widget and action that SetBusy, ReadPageSettings and the port handler use without
// checking for null, so a new one they need has to be made here, before InitDialog runs.
void MainWindow::BuildWindow() {
  setWindowTitle(Caption());
  setWindowIcon(AppIcon());
  setAcceptDrops(true);
  setMinimumSize(kMinimumSize);

  auto* menuBar = new QMenuBar(this);
  recentMenu_ = menuBar->addMenu(QStringLiteral("Последние файлы"));
  // The list is rebuilt whenever the menu is about to open, so it need not be told about newly
  // added files.
  connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::FillRecentMenu);
  QMenu* board = menuBar->addMenu(QStringLiteral("Плата"));
  board->setObjectName(QStringLiteral("boardMenu"));
  // Kept as a member, like the erase action, so that SetBusy can disable it during a run.
  backupAction_ = board->addAction(QStringLiteral("Резервная копия…"));
  connect(backupAction_, &QAction::triggered, this,
          [this] { StartBoardJob(MemoryOperation::Read); });
  eraseAction_ = board->addAction(QStringLiteral("Стереть…"));
  connect(eraseAction_, &QAction::triggered, this,
          [this] { StartBoardJob(MemoryOperation::Erase); });
  board->addSeparator();
  connect(board->addAction(QStringLiteral("Линии DTR/RTS…")), &QAction::triggered, this,
          &MainWindow::ShowBootLines);

  AddAboutItem(*this, *menuBar, QStringLiteral("&О программе..."), [this] { ShowAbout(); });
  connect(menuBar->addAction(QStringLiteral("Журнал работ…")), &QAction::triggered, this,
          &MainWindow::ShowHistory);

  tabWidget_ = new TabWidget(this);
  firmwarePage_ = new FirmwarePage(*this);
  devicePage_ = new DevicePage(*this);
  eventLog_ = new EventLog(this);
  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setAutoDefault(false);
  okButton_->setDefault(true);  // Enter outside the pages is OK, as in any dialog
  okButton_->setMinimumWidth(DialogUnits(*this, 49, 14).width());
  connect(okButton_, &QPushButton::clicked, this, &MainWindow::accept);

  // The tab widget keeps its height and widens; the log takes the rest both
  // ways; OK stays in the bottom right corner.
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menuBar);
  layout->addWidget(tabWidget_);
  layout->addWidget(eventLog_, 1);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  bottom->addWidget(okButton_);
  layout->addLayout(bottom);
}

// The pages are added before the event filters are installed, because findChildren sees only
// widgets that exist by then; a control created later takes drops by its own rules. The index
// given to each page is the one stored as CurrentPage and the one StartBoardJob activates.
void MainWindow::InitDialog() {
  tabWidget_->AddPage(QStringLiteral("Прошивка"), 0, firmwarePage_);
  tabWidget_->AddPage(QStringLiteral("Тарвел V20"), 1, devicePage_);
  // A file dropped on any control is the window's drop, not text for a box.
  for (QWidget* child : findChildren<QWidget*>())
    child->installEventFilter(this);
  ReadPageSettings();
  // From zero, SetBusy(false) stays at zero and merely enables the log, OK and the board actions.
  runsGoingOn_ = 0;
  SetBusy(false);
  FillRecentMenu();

  // Created at the size the window was designed for, centred on the screen.
  resize(DialogUnits(*this, 293, 222).expandedTo(minimumSizeHint()).expandedTo(kMinimumSize));
  // The centre is the fallback when no usable position is stored.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  ApplyStoredPlacement();
}

// Loads the pages from the settings, with -1 for a port or interface not yet stored. The entry
// names must match those in SaveSettings.
void MainWindow::ReadPageSettings() {
  const Settings& settings = app_.settings();
  firmwarePage_->SetFile(settings.String(QStringLiteral("Config/FirmwareFile")));

  firmwarePage_->selectedPort = settings.Int(QStringLiteral("Config/FirmwarePort"), -1);
  firmwarePage_->RefillPorts(firmwarePage_->selectedPort, *portSource_);

  devicePage_->selectedPort = settings.Int(QStringLiteral("Config/TarvelPort"), -1);
  devicePage_->RefillPorts(devicePage_->selectedPort, *portSource_);

  // No value means that a stored key could not be opened, which is different from an empty key.
  // The field then starts empty, and the flag stops SaveSettings from writing that emptiness over
  // the stored value.
  const std::optional<QString> storedKey = settings.Secret(QStringLiteral("Config/Key"));
  storedKeyUnreadable_ = !storedKey;
  devicePage_->SetNetwork(settings.String(QStringLiteral("Config/Nss")),
                          storedKey.value_or(QString()));
  if (storedKeyUnreadable_)
    AppendLog(QStringLiteral("Не удалось прочитать сохранённый ключ WiFi: ключ пользователя для "
                             "его расшифровки отсутствует или недоступен. Сохранённое значение "
                             "не изменится; чтобы заменить его, введите ключ заново"),
              LogLevel::Warning);

  devicePage_->SetInterface(settings.Int(QStringLiteral("Config/TarvelInterface"), -1));
  devicePage_->UpdateControls();

  tabWidget_->ActivatePage(settings.Int(QStringLiteral("Config/CurrentPage"), 0));
  devicePage_->SetVerbose(settings.Int(QStringLiteral("Config/Verbose"), 0) != 0);
}

// Works on the outer frame: the size is limited to the available screen, then the corner is
// checked, then both are applied. A corner that is negative or within the margin of the right or
// bottom edge leaves the window centred at its default size. With a desktop from 0 to 1080, y =
// 1074 passes (1079 < 1080) and y = 1075 does not.
void MainWindow::ApplyStoredPlacement() {
  const Settings& settings = app_.settings();
  const QRect current = frameGeometry();
  const int x = settings.Int(QStringLiteral("Config/x"), current.x());
  const int y = settings.Int(QStringLiteral("Config/y"), current.y());
  int cx = settings.Int(QStringLiteral("Config/cx"), current.width());
  int cy = settings.Int(QStringLiteral("Config/cy"), current.height());
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // A size stored by a window closed maximised before the normal geometry was
  // kept would open larger than the screen, with OK out of reach.
  const QSize available = screen->availableGeometry().size();
  // True only if both sizes are in the settings: a missing one gives -1 here but the current size
  // above. It has to be worked out before the limits below, since a stored 2000 cut to 1920 would
  // no longer compare equal.
  const bool sizeStored = settings.Int(QStringLiteral("Config/cx"), -1) == cx &&
                          settings.Int(QStringLiteral("Config/cy"), -1) == cy;
  cx = std::min(cx, available.width());
  cy = std::min(cy, available.height());
  const QRect desktop = screen->geometry();
  const int desktopRight = desktop.x() + desktop.width();
  const int desktopBottom = desktop.y() + desktop.height();
  if (x < 0 || y < 0 || x + kPlacementMargin >= desktopRight ||
      y + kPlacementMargin >= desktopBottom)
    return;
  // x, y, cx and cy describe the outer frame. move() places the frame; the
  // size is the inner one, and the frame is known only once the window manager
  // has framed the shown window: until then the inner size stands in for the
  // outer one, and FollowFrame corrects it.
  move(x, y);
  // Zero in both directions until the window is framed; then the resize asks for an inner size of
  // cx by cy, too large by the frame.
  const QSize frame = frameGeometry().size() - size();
  resize(QSize(cx, cy) - frame);
  // Left for FollowFrame only when the frame is still unknown and the size came from the settings.
  // A default size is meant as an inner size and needs no correction.
  if (frame.isNull() && sizeStored) pendingOuterSize_ = QSize(cx, cy);
}

// Show, move and resize all lead to FollowFrame, because any of them may be the first event at
// which the frame is known.
void MainWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FollowFrame();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  FollowFrame();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FollowFrame();
}

// Does two jobs: it corrects the restored size once the frame appears, and it records the latest
// normal frame. With 600 by 450 pending and a frame of 16 by 39, the window is resized to 584 by
// 411, which makes the outer size 600 by 450.
void MainWindow::FollowFrame() {
  if (!isVisible()) return;
  const QRect outer = frameGeometry();
  const bool normal = !(windowState() & kNotNormal);
  if (pendingOuterSize_ && outer.size() != size()) {  // framed now
    const QSize inner = *pendingOuterSize_ - (outer.size() - size());
    // Cleared before resize, which can re-enter this method through resizeEvent; a size still
    // pending would be applied again.
    pendingOuterSize_.reset();
    if (normal && inner != size()) {
      resize(inner);
      return;  // the resize comes back here with the outer size asked for
    }
  }
  // The comparison keeps repeated events for the same geometry from pushing the real previous
  // frame out of previousNormalFrame_.
  if (normal && outer != normalFrame_) {
    previousNormalFrame_ = normalFrame_;
    normalFrame_ = outer;
  }
}

// Takes back a maximised rectangle that FollowFrame recorded as normal. If normalFrame_ covers the
// whole available screen when the state turns maximised or full screen, the frame before it is
// used. Only one earlier frame is kept, so this undoes a single step.
void MainWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // A window manager may report the maximised size before the new state; then
  // the last "normal" geometry is already the maximised one.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
    // The local variable is the screen the window is on, which need not be the primary one.
    const QScreen* screen = this->screen();
    if (screen && normalFrame_.contains(screen->availableGeometry()))
      normalFrame_ = previousNormalFrame_;
  }
}

// While no normal frame has been recorded, the current frame is the only one there is, whatever
// the state.
QRect MainWindow::OuterGeometryToStore() const {
  // Closed maximised or minimised, the window is stored as it will open again.
  if ((windowState() & kNotNormal) && normalFrame_.isValid()) return normalFrame_;
  return frameGeometry();
}

// Reached only through accept. The stored geometry is the outer frame, which is what
// ApplyStoredPlacement takes apart again at the next start.
void MainWindow::SaveSettings() {
  Settings& settings = app_.settings();
  settings.Set(QStringLiteral("Config/CurrentPage"), tabWidget_->ActivePage());
  settings.Set(QStringLiteral("Config/FirmwarePort"), firmwarePage_->selectedPort);
  settings.Set(QStringLiteral("Config/FirmwareFile"), firmwarePage_->GetFilePath());
  settings.Set(QStringLiteral("Config/TarvelPort"), devicePage_->selectedPort);
  app_.AddRecentFile(firmwarePage_->GetFilePath());
  settings.Set(QStringLiteral("Config/Nss"), devicePage_->ssid);
  // A stored key that could not be read is kept until the user gives a new one.
  if (!storedKeyUnreadable_ || !devicePage_->key.isEmpty())
    settings.SetSecret(QStringLiteral("Config/Key"), devicePage_->key);
  settings.Set(QStringLiteral("Config/TarvelInterface"), devicePage_->InterfaceValue());
  settings.Set(QStringLiteral("Config/Verbose"), devicePage_->IsVerbose() ? 1 : 0);
  // Taken once, so that all four values describe the same rectangle.
  const QRect outer = OuterGeometryToStore();
  settings.Set(QStringLiteral("Config/x"), outer.x());
  settings.Set(QStringLiteral("Config/y"), outer.y());
  settings.Set(QStringLiteral("Config/cx"), outer.width());
  settings.Set(QStringLiteral("Config/cy"), outer.height());
}

void MainWindow::AppendLog(const QString& text, LogLevel level) {
  eventLog_->AppendLog(text, level);
}

void MainWindow::Log(const std::string& text, LogLevel level) {
  // The worker's text is converted into a QString owned by the call, so nothing in it points back
  // to the worker's string.
  CallOnUiThread(this,
                 [this, line = QString::fromStdString(text), level] { AppendLog(line, level); });
}

// Each run must pair one true with one false. Two runs give 2, then 1 with the window still busy,
// then 0, which enables the controls again. Without the lower limit a stray false would leave -1,
// and the next run would count up to 0 and not look busy.
void MainWindow::SetBusy(bool busy) {
  runsGoingOn_ = busy ? runsGoingOn_ + 1 : std::max(runsGoingOn_ - 1, 0);
  busy_ = runsGoingOn_ > 0;
  eventLog_->setEnabled(!busy_);
  okButton_->setEnabled(!busy_);
  backupAction_->setEnabled(!busy_);
  eraseAction_->setEnabled(!busy_);
}

// Guards calls that do not come through the OK button, which is disabled while busy.
void MainWindow::accept() {
  if (busy_) return;
  SaveSettings();
  QDialog::accept();
}

// Also reached from QDialog's closeEvent, so closing by the title bar discards changed settings
// just as Esc does.
void MainWindow::reject() {
  if (busy_) return;
  QDialog::reject();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // Refused before the message box runs its own event loop; the answer stays a refusal even if
    // the run ends meanwhile.
    event->ignore();
    QMessageBox box(QMessageBox::Warning, Caption(),
                    QStringLiteral("Сейчас нельзя закрыть программу"), QMessageBox::Ok, this);
    box.exec();
    return;
  }
  QDialog::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Shared by drops on the window itself and those passed on by eventFilter. Web addresses are kept
// as text, so they count towards the single-file rule.
void MainWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    paths.append(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString());
  event->acceptProposedAction();
  OnDropFiles(paths);
}

// Sends file drags over a child to the window's own handlers and returns true, so that a text box
// does not insert the address. The event's position is relative to the child, which does no harm
// because the handlers do not use it. Other events go on as usual.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (!IsFileDrag(event)) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
      dragEnterEvent(static_cast<QDragEnterEvent*>(event));
      break;
    case QEvent::DragMove:
      dragMoveEvent(static_cast<QDragMoveEvent*>(event));
      break;
    // Only a drop can get here, since IsFileDrag lets through just the three types.
    default:
      dropEvent(static_cast<QDropEvent*>(event));
      break;
  }
  return true;
}

// Accepts exactly one HEX file; an empty list is refused like a list of several. Nothing is
// changed until both checks have passed.
void MainWindow::OnDropFiles(const QStringList& paths) {
  if (paths.size() != 1) {
    AppendLog(QStringLiteral("Можно прошить только один файл!"), LogLevel::Error);
    return;
  }
  const QString& path = paths.front();
  if (!HasHexExtension(path)) {
    AppendLog(QStringLiteral("Неверное расширение файла ") + path, LogLevel::Error);
    return;
  }
  AppendLog(QStringLiteral("Файл: ") + path, LogLevel::Success);
  firmwarePage_->SetFile(path);
  // Recorded immediately, whether or not the window is later left with OK.
  app_.settings().Set(QStringLiteral("Config/Filename1"), path);
  app_.AddRecentFile(path);
}

// Ignores names that give no positive port number. Each page's list is rebuilt from the port
// source with its current selection passed in, so events handled late still lead to the present
// state.
void MainWindow::OnDeviceChange(bool arrived, const QString& portName) {
  const std::string name = portName.toStdString();
  if (PortNumberFromName(name.c_str()) <= 0) return;
  if (arrived)
    AppendLog(QStringLiteral("Добавлен порт: ") + portName, LogLevel::Success);
  else
    AppendLog(QStringLiteral("Удалён порт: ") + portName, LogLevel::Error);
  firmwarePage_->RefillPorts(firmwarePage_->selectedPort, *portSource_);
  devicePage_->RefillPorts(devicePage_->selectedPort, *portSource_);
}

void MainWindow::StartPortWatch() {
  portWatcher_ = std::make_unique<PortWatcher>();
  portWatcher_->Start([this](bool arrived, const std::string& comName) {
    // Queued, so that the handler runs on the window's thread and the watcher is not held up by
    // it. The copy of the name is needed because the reference may be gone by then; destroying the
    // window discards pending calls.
    QMetaObject::invokeMethod(
        this,
        [this, arrived, name = QString::fromStdString(comName)] { OnDeviceChange(arrived, name); },
        Qt::QueuedConnection);
  });
}

void MainWindow::FillRecentMenu() {
  recentMenu_->clear();
  const RecentFileList& recent = app_.recentFiles();
  if (recent.entries().isEmpty()) {
    // Shown only as a placeholder, hence disabled.
    recentMenu_->addAction(QStringLiteral("Последние файлы"))->setEnabled(false);
    return;
  }
  for (int i = 0; i < recent.entries().size(); ++i) {
    // Captured by value below, so the action does not depend on the entry's index staying the
    // same.
    const QString path = recent.entries()[i];
    QAction* entry = recentMenu_->addAction(recent.MenuText(i));
    entry->setToolTip(path);
    connect(entry, &QAction::triggered, this, [this, path] { app_.OpenDocumentFile(path); });
  }
}

// A new dialog each time reads the history file again, so runs made since the last look are
// included.
void MainWindow::ShowHistory() {
  HistoryDialog history(this);
  history.exec();
}

// Asks for the details in a modal dialog and starts nothing if it is cancelled. A job already
// running on the firmware page ends the request before the dialog appears. The choices are read
// from request after exec returns, which works because the dialog lives on the stack until this
// method ends.
void MainWindow::StartBoardJob(MemoryOperation operation) {
  if (firmwarePage_->jobRunning != 0) return;
  BoardJobDialog request(operation, this);
  if (request.exec() != QDialog::Accepted) return;
  tabWidget_->ActivatePage(0);  // the run shows its progress and "Стоп" there
  firmwarePage_->StartMemoryJob(operation, request.target(), request.range(), request.filePath());
}

// The dialog gets the application's settings by reference and works on the same object as this
// window.
void MainWindow::ShowBootLines() {
  BootLinesDialog lines(app_.settings(), this);
  lines.exec();
}

void MainWindow::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

}  // namespace corvane
