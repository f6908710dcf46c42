/*
 * Ties two job pages, a log, the stored profile and the serial port watcher into one dialog.
 * Construction builds the widgets, fills them from the profile, places the window and only then
 * starts following ports. Workers and the port watcher reach the widgets only by handing calls
 * over to the UI thread. A count of runs decides whether the window is busy, and that state gates
 * OK, Esc, closing and the answer to a session end. Settings go back to the profile in accept; a
 * dropped file is also recorded at once.
 */
#include "ui/main_dialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/about_dialog.h"
#include "ui/app.h"
#include "ui/dialog_units.h"
#include "ui/event_log.h"
#include "ui/tab_ctrl_ssl.h"
#include "ui/tab_page_prog.h"
#include "ui/tab_page_v20.h"
#include "ui/ui_thread.h"

namespace corvane {

namespace {

const QString kConfig = QStringLiteral("Config");
const QSize kMinimumSize(450, 350);
constexpr int kPlacementMargin = 5;  // a stored left or top edge must leave this much on screen

}  // namespace

const QString& Ccorvane_progDlg::Caption() {
  static const QString caption = QStringLiteral("Программатор Corvane");
  return caption;
}

// The order matters: InitDialog uses widgets that BuildWindow creates, and a port event refills
// lists on both pages, so the watch starts last. Taking ports as a parameter lets a caller supply
// its own source of port names.
Ccorvane_progDlg::Ccorvane_progDlg(Ccorvane_progApp& app, std::unique_ptr<PortEnumerator> ports,
                                   bool watchPorts, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      app_(app),
      portSource_(ports ? std::move(ports) : MakeSystemPortEnumerator()) {
  BuildWindow();
  InitDialog();
  if (watchPorts) StartPortWatch();
  // The session end is cancelled only when a run is going on and the session manager allows
  // interaction; without that permission it proceeds even though QueryEndSession said no.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (!QueryEndSession() && manager.allowsInteraction()) manager.cancel();
  });
}

// The watcher is stopped first so that no new port event is posted while the window goes away. The
// pages are child widgets, deleted only after this body, so they can still be waited for here.
Ccorvane_progDlg::~Ccorvane_progDlg() {
  if (portWatcher_) portWatcher_->Stop();
  // Runs report to this window until their end; let them finish first.
  progPage_->WaitForRun();
  v20Page_->WaitForRun();
}

void Ccorvane_progDlg::BuildWindow() {
  setWindowTitle(Caption());
  setWindowIcon(AppIcon());
  setAcceptDrops(true);
  setMinimumSize(kMinimumSize);

  auto* menuBar = new QMenuBar(this);
  recentMenu_ = menuBar->addMenu(QStringLiteral("Последние файлы"));
  // Refilled on each opening, so files added since the last time show up without any notification.
  connect(recentMenu_, &QMenu::aboutToShow, this, &Ccorvane_progDlg::FillRecentMenu);
  connect(menuBar->addAction(QStringLiteral("&О программе...")), &QAction::triggered, this,
          &Ccorvane_progDlg::ShowAbout);

  tabCtrl_ = new CTabCtrlSSL(this);
  progPage_ = new CTabPageProg(*this);
  v20Page_ = new CTabPageV20(*this);
  logPane_ = new LogPane(this);
  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setAutoDefault(false);
  okButton_->setDefault(true);  // Enter outside the pages is OK, as in any dialog
  okButton_->setMinimumWidth(DialogUnits(*this, 49, 14).width());
  connect(okButton_, &QPushButton::clicked, this, &Ccorvane_progDlg::accept);

  // The tab control keeps its height and widens; the log takes the rest both
  // ways; OK stays in the bottom right corner.
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menuBar);
  layout->addWidget(tabCtrl_);
  layout->addWidget(logPane_, 1);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  bottom->addWidget(okButton_);
  layout->addLayout(bottom);
}

// The pages must be in the tab control before ReadPageSettings activates the stored one. The
// placement comes last because it uses the size and position set just before it as defaults.
void Ccorvane_progDlg::InitDialog() {
  tabCtrl_->AddSSLPage(QStringLiteral("Прошивка"), 0, progPage_);
  tabCtrl_->AddSSLPage(QStringLiteral("Тарвел V20"), 1, v20Page_);
  ReadPageSettings();
  // SetBusy(false) clamps the count at zero, so this call only brings the log pane and OK into
  // their enabled state.
  runsGoingOn_ = 0;
  SetBusy(false);
  FillRecentMenu();

  // Created at the size the window was designed for, centred on the screen.
  resize(DialogUnits(*this, 293, 222).expandedTo(minimumSizeHint()).expandedTo(kMinimumSize));
  // Centred first, so that a profile without a position, or with one that is rejected, leaves the
  // window in the middle.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  ApplyStoredPlacement();
}

// Moves each stored value into its page, with -1 for a port or interface that was never stored.
// The selected port is set before its list is refilled, because Refill is given it as the
// selection. SaveSettings writes the same names back, so a renamed entry has to change in both.
void Ccorvane_progDlg::ReadPageSettings() {
  progPage_->SetFile(app_.GetProfileString(kConfig, QStringLiteral("FirmwareFile")));

  progPage_->selectedPort = app_.GetProfileInt(kConfig, QStringLiteral("FirmwarePort"), -1);
  progPage_->portList->Refill(progPage_->selectedPort, *portSource_);
  progPage_->UpdateControls();

  v20Page_->selectedPort = app_.GetProfileInt(kConfig, QStringLiteral("TarvelPort"), -1);
  v20Page_->portList->Refill(v20Page_->selectedPort, *portSource_);
  v20Page_->UpdateControls();

  v20Page_->ssid = app_.GetProfileString(kConfig, QStringLiteral("Nss"));
  v20Page_->ssidEdit->setText(v20Page_->ssid);
  v20Page_->UpdateControls();

  v20Page_->key = app_.GetProfileSecret(kConfig, QStringLiteral("Key"));
  v20Page_->keyEdit->setText(v20Page_->key);
  v20Page_->UpdateControls();

  v20Page_->SetInterface(app_.GetProfileInt(kConfig, QStringLiteral("TarvelInterface"), -1));
  v20Page_->UpdateControls();

  tabCtrl_->ActivateSSLPage(app_.GetProfileInt(kConfig, QStringLiteral("CurrentPage"), 0));
  v20Page_->verboseCheck->setChecked(app_.GetProfileInt(kConfig, QStringLiteral("Verbose"), 0) !=
                                     0);
}

// Restores the outer rectangle, taking the current geometry for any value not stored. A corner
// that is negative or too near the right or bottom edge rejects the size as well as the position.
// On a desktop 1920 wide starting at 0, x = 1914 is accepted (1919 < 1920) and x = 1915 is not.
void Ccorvane_progDlg::ApplyStoredPlacement() {
  const QRect current = frameGeometry();
  const int x = app_.GetProfileInt(kConfig, QStringLiteral("x"), current.x());
  const int y = app_.GetProfileInt(kConfig, QStringLiteral("y"), current.y());
  const int cx = app_.GetProfileInt(kConfig, QStringLiteral("cx"), current.width());
  const int cy = app_.GetProfileInt(kConfig, QStringLiteral("cy"), current.height());
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desktop = screen->geometry();
  const int desktopRight = desktop.x() + desktop.width();
  const int desktopBottom = desktop.y() + desktop.height();
  if (x < 0 || y < 0 || x + kPlacementMargin >= desktopRight ||
      y + kPlacementMargin >= desktopBottom)
    return;
  // x, y, cx and cy describe the outer frame; until the frame is known after
  // the first show, the inner size stands in for it.
  const QSize frame = frameGeometry().size() - size();
  // While the window is unframed, frame is 0 by 0 and the inner size becomes cx by cy, too large
  // by the frame to come; showEvent takes that off later.
  move(x, y);
  resize(cx - frame.width(), cy - frame.height());
  pendingOuterSize_ = QSize(cx, cy);
}

void Ccorvane_progDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!pendingOuterSize_) return;
  // The zero timer lets the event loop run once after the show, when the frame may be known. With
  // 600 by 450 stored and a frame of 16 by 39, the inner size becomes 584 by 411.
  QTimer::singleShot(0, this, [this] {
    // A second show before the timer fires queues a second call; the first one has then already
    // used up the size.
    if (!pendingOuterSize_) return;
    const QSize frame = frameGeometry().size() - size();
    if (!frame.isEmpty()) resize(*pendingOuterSize_ - frame);
    pendingOuterSize_.reset();
  });
}

// Called from accept only, so leaving by Esc or the close button keeps the former settings. The
// geometry is the outer frame, matching what ApplyStoredPlacement expects.
void Ccorvane_progDlg::SaveSettings() {
  app_.WriteProfileInt(kConfig, QStringLiteral("CurrentPage"), tabCtrl_->GetSSLActivePage());
  app_.WriteProfileInt(kConfig, QStringLiteral("FirmwarePort"), progPage_->selectedPort);
  app_.WriteProfileString(kConfig, QStringLiteral("FirmwareFile"), progPage_->GetFilePath());
  app_.WriteProfileInt(kConfig, QStringLiteral("TarvelPort"), v20Page_->selectedPort);
  app_.AddToRecentFileList(progPage_->GetFilePath());
  app_.WriteProfileString(kConfig, QStringLiteral("Nss"), v20Page_->ssid);
  app_.WriteProfileSecret(kConfig, QStringLiteral("Key"), v20Page_->key);
  app_.WriteProfileInt(kConfig, QStringLiteral("TarvelInterface"), v20Page_->InterfaceValue());
  app_.WriteProfileInt(kConfig, QStringLiteral("Verbose"),
                       v20Page_->verboseCheck->isChecked() ? 1 : 0);
  const QRect outer = frameGeometry();
  app_.WriteProfileInt(kConfig, QStringLiteral("x"), outer.x());
  app_.WriteProfileInt(kConfig, QStringLiteral("y"), outer.y());
  app_.WriteProfileInt(kConfig, QStringLiteral("cx"), outer.width());
  app_.WriteProfileInt(kConfig, QStringLiteral("cy"), outer.height());
  // Everything is written out now instead of at some later moment.
  app_.profile().sync();
}

void Ccorvane_progDlg::AppendLog(const QString& text, LogLevel level) {
  logPane_->AppendLog(text, level);
}

// The text is converted before the hand-over, so the call carries its own QString and does not
// refer to the worker's string.
void Ccorvane_progDlg::Log(const std::string& text, LogLevel level) {
  CallOnUiThread(this,
                 [this, line = QString::fromStdString(text), level] { AppendLog(line, level); });
}

// Counts runs instead of keeping a flag, because the pages run independently. With both running
// the count is 2; the first end leaves 1 and the window still busy, the second leaves 0 and
// enables the controls. The clamp keeps an unmatched false from going negative, which would hide
// the next run.
void Ccorvane_progDlg::SetBusy(bool busy) {
  runsGoingOn_ = busy ? runsGoingOn_ + 1 : std::max(runsGoingOn_ - 1, 0);
  busy_ = runsGoingOn_ > 0;
  logPane_->setEnabled(!busy_);
  okButton_->setEnabled(!busy_);
}

// The check is needed although OK is disabled while busy, since the slot can also be called
// directly.
void Ccorvane_progDlg::accept() {
  if (busy_) return;
  SaveSettings();
  QDialog::accept();
}

// QDialog's own closeEvent ends up here too, so the title bar's close button also leaves without
// saving.
void Ccorvane_progDlg::reject() {
  if (busy_) return;
  QDialog::reject();
}

void Ccorvane_progDlg::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // The event is refused before the message is shown; a run that ends while the message is open
    // does not make the window close afterwards.
    event->ignore();
    QMessageBox box(QMessageBox::Warning, Caption(),
                    QStringLiteral("Сейчас нельзя закрыть программу"), QMessageBox::Ok, this);
    box.exec();
    return;
  }
  QDialog::closeEvent(event);
}

void Ccorvane_progDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Ccorvane_progDlg::dropEvent(QDropEvent* event) {
  QStringList paths;
  // A URL that is not a local file is kept as text, so OnDropFiles still counts it and can name it
  // in its message.
  for (const QUrl& url : event->mimeData()->urls())
    paths.append(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString());
  event->acceptProposedAction();
  OnDropFiles(paths);
}

// Takes exactly one path with a HEX extension; an empty list gets the same message as several
// files. A refused drop changes neither the page nor the profile.
void Ccorvane_progDlg::OnDropFiles(const QStringList& paths) {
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
  progPage_->SetFile(path);
  // Stored at once, without waiting for OK.
  app_.WriteProfileString(kConfig, QStringLiteral("Filename1"), path);
  app_.AddToRecentFileList(path);
}

// Names without a positive port number are ignored, with no log line. Both lists are read afresh
// from the port source instead of being patched with the one name, so they show what is present
// when the event is handled, even if several events were queued.
void Ccorvane_progDlg::OnDeviceChange(bool arrived, const QString& portName) {
  const std::string name = portName.toStdString();
  if (PortNumberFromName(name.c_str()) <= 0) return;
  if (arrived)
    AppendLog(QStringLiteral("Добавлен порт: ") + portName, LogLevel::Success);
  else
    AppendLog(QStringLiteral("Удалён порт: ") + portName, LogLevel::Error);
  progPage_->portList->Refill(progPage_->selectedPort, *portSource_);
  v20Page_->portList->Refill(v20Page_->selectedPort, *portSource_);
  progPage_->UpdateControls();
  v20Page_->UpdateControls();
}

void Ccorvane_progDlg::StartPortWatch() {
  portWatcher_ = std::make_unique<PortWatcher>();
  portWatcher_->Start([this](bool arrived, const std::string& comName) {
    // The queued call moves the event to the window's thread whichever thread the watcher calls
    // from. The name is copied into it because comName is only a reference. Calls still queued
    // when the window is destroyed are dropped by Qt.
    QMetaObject::invokeMethod(
        this,
        [this, arrived, name = QString::fromStdString(comName)] { OnDeviceChange(arrived, name); },
        Qt::QueuedConnection);
  });
}

void Ccorvane_progDlg::FillRecentMenu() {
  recentMenu_->clear();
  const RecentFileList& recent = app_.recentFiles();
  if (recent.entries().isEmpty()) {
    // A disabled entry keeps the menu from opening empty.
    recentMenu_->addAction(QStringLiteral("Последние файлы"))->setEnabled(false);
    return;
  }
  for (int i = 0; i < recent.entries().size(); ++i) {
    // The path is copied into the connection, so an entry opens the file it shows even if the list
    // is reordered afterwards.
    const QString path = recent.entries()[i];
    QAction* entry = recentMenu_->addAction(recent.MenuText(i));
    entry->setToolTip(path);
    connect(entry, &QAction::triggered, this, [this, path] { app_.OpenDocumentFile(path); });
  }
}

void Ccorvane_progDlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

}  // namespace corvane
