#include "ui/main_window.h"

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
#include "ui/device_page.h"
#include "ui/dialog_units.h"
#include "ui/event_log.h"
#include "ui/firmware_page.h"
#include "ui/tab_widget.h"
#include "ui/ui_thread.h"

namespace corvane {

namespace {

const QString kConfig = QStringLiteral("Config");
const QSize kMinimumSize(450, 350);
constexpr int kPlacementMargin = 5;  // a stored left or top edge must leave this much on screen

}  // namespace

const QString& MainWindow::Caption() {
  static const QString caption = QStringLiteral("Программатор Corvane");
  return caption;
}

MainWindow::MainWindow(App& app, std::unique_ptr<PortEnumerator> ports, bool watchPorts,
                       QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      app_(app),
      portSource_(ports ? std::move(ports) : MakeSystemPortEnumerator()) {
  BuildWindow();
  InitDialog();
  if (watchPorts) StartPortWatch();
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (!QueryEndSession() && manager.allowsInteraction()) manager.cancel();
  });
}

MainWindow::~MainWindow() {
  if (portWatcher_) portWatcher_->Stop();
  // Runs report to this window until their end; let them finish first.
  firmwarePage_->WaitForRun();
  devicePage_->WaitForRun();
}

void MainWindow::BuildWindow() {
  setWindowTitle(Caption());
  setWindowIcon(AppIcon());
  setAcceptDrops(true);
  setMinimumSize(kMinimumSize);

  auto* menuBar = new QMenuBar(this);
  recentMenu_ = menuBar->addMenu(QStringLiteral("Последние файлы"));
  connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::FillRecentMenu);
  connect(menuBar->addAction(QStringLiteral("&О программе...")), &QAction::triggered, this,
          &MainWindow::ShowAbout);

  tabWidget_ = new TabWidget(this);
  firmwarePage_ = new FirmwarePage(*this);
  devicePage_ = new DevicePage(*this);
  eventLog_ = new EventLog(this);
  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setAutoDefault(false);
  okButton_->setDefault(true);  // Enter outside the pages is OK, as in any dialog
  okButton_->setMinimumWidth(DialogUnits(*this, 49, 14).width());
  connect(okButton_, &QPushButton::clicked, this, &MainWindow::accept);

  // The tab control keeps its height and widens; the log takes the rest both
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

void MainWindow::InitDialog() {
  tabWidget_->AddPage(QStringLiteral("Прошивка"), 0, firmwarePage_);
  tabWidget_->AddPage(QStringLiteral("Тарвел V20"), 1, devicePage_);
  ReadPageSettings();
  runsGoingOn_ = 0;
  SetBusy(false);
  FillRecentMenu();

  // Created at the size the window was designed for, centred on the screen.
  resize(DialogUnits(*this, 293, 222).expandedTo(minimumSizeHint()).expandedTo(kMinimumSize));
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  ApplyStoredPlacement();
}

void MainWindow::ReadPageSettings() {
  firmwarePage_->SetFile(app_.GetProfileString(kConfig, QStringLiteral("FirmwareFile")));

  firmwarePage_->selectedPort = app_.GetProfileInt(kConfig, QStringLiteral("FirmwarePort"), -1);
  firmwarePage_->portList->Refill(firmwarePage_->selectedPort, *portSource_);
  firmwarePage_->UpdateControls();

  devicePage_->selectedPort = app_.GetProfileInt(kConfig, QStringLiteral("TarvelPort"), -1);
  devicePage_->portList->Refill(devicePage_->selectedPort, *portSource_);
  devicePage_->UpdateControls();

  devicePage_->ssid = app_.GetProfileString(kConfig, QStringLiteral("Nss"));
  devicePage_->ssidEdit->setText(devicePage_->ssid);
  devicePage_->UpdateControls();

  devicePage_->key = app_.GetProfileSecret(kConfig, QStringLiteral("Key"));
  devicePage_->keyEdit->setText(devicePage_->key);
  devicePage_->UpdateControls();

  devicePage_->SetInterface(app_.GetProfileInt(kConfig, QStringLiteral("TarvelInterface"), -1));
  devicePage_->UpdateControls();

  tabWidget_->ActivatePage(app_.GetProfileInt(kConfig, QStringLiteral("CurrentPage"), 0));
  devicePage_->verboseCheck->setChecked(app_.GetProfileInt(kConfig, QStringLiteral("Verbose"), 0) !=
                                        0);
}

void MainWindow::ApplyStoredPlacement() {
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
  move(x, y);
  resize(cx - frame.width(), cy - frame.height());
  pendingOuterSize_ = QSize(cx, cy);
}

void MainWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!pendingOuterSize_) return;
  QTimer::singleShot(0, this, [this] {
    if (!pendingOuterSize_) return;
    const QSize frame = frameGeometry().size() - size();
    if (!frame.isEmpty()) resize(*pendingOuterSize_ - frame);
    pendingOuterSize_.reset();
  });
}

void MainWindow::SaveSettings() {
  app_.WriteProfileInt(kConfig, QStringLiteral("CurrentPage"), tabWidget_->ActivePage());
  app_.WriteProfileInt(kConfig, QStringLiteral("FirmwarePort"), firmwarePage_->selectedPort);
  app_.WriteProfileString(kConfig, QStringLiteral("FirmwareFile"), firmwarePage_->GetFilePath());
  app_.WriteProfileInt(kConfig, QStringLiteral("TarvelPort"), devicePage_->selectedPort);
  app_.AddToRecentFileList(firmwarePage_->GetFilePath());
  app_.WriteProfileString(kConfig, QStringLiteral("Nss"), devicePage_->ssid);
  app_.WriteProfileSecret(kConfig, QStringLiteral("Key"), devicePage_->key);
  app_.WriteProfileInt(kConfig, QStringLiteral("TarvelInterface"), devicePage_->InterfaceValue());
  app_.WriteProfileInt(kConfig, QStringLiteral("Verbose"),
                       devicePage_->verboseCheck->isChecked() ? 1 : 0);
  const QRect outer = frameGeometry();
  app_.WriteProfileInt(kConfig, QStringLiteral("x"), outer.x());
  app_.WriteProfileInt(kConfig, QStringLiteral("y"), outer.y());
  app_.WriteProfileInt(kConfig, QStringLiteral("cx"), outer.width());
  app_.WriteProfileInt(kConfig, QStringLiteral("cy"), outer.height());
  app_.profile().sync();
}

void MainWindow::AppendLog(const QString& text, LogLevel level) {
  eventLog_->AppendLog(text, level);
}

void MainWindow::Log(const std::string& text, LogLevel level) {
  CallOnUiThread(this,
                 [this, line = QString::fromStdString(text), level] { AppendLog(line, level); });
}

void MainWindow::SetBusy(bool busy) {
  runsGoingOn_ = busy ? runsGoingOn_ + 1 : std::max(runsGoingOn_ - 1, 0);
  busy_ = runsGoingOn_ > 0;
  eventLog_->setEnabled(!busy_);
  okButton_->setEnabled(!busy_);
}

void MainWindow::accept() {
  if (busy_) return;
  SaveSettings();
  QDialog::accept();
}

void MainWindow::reject() {
  if (busy_) return;
  QDialog::reject();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (busy_) {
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

void MainWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    paths.append(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString());
  event->acceptProposedAction();
  OnDropFiles(paths);
}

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
  app_.WriteProfileString(kConfig, QStringLiteral("Filename1"), path);
  app_.AddToRecentFileList(path);
}

void MainWindow::OnDeviceChange(bool arrived, const QString& portName) {
  const std::string name = portName.toStdString();
  if (PortNumberFromName(name.c_str()) <= 0) return;
  if (arrived)
    AppendLog(QStringLiteral("Добавлен порт: ") + portName, LogLevel::Success);
  else
    AppendLog(QStringLiteral("Удалён порт: ") + portName, LogLevel::Error);
  firmwarePage_->portList->Refill(firmwarePage_->selectedPort, *portSource_);
  devicePage_->portList->Refill(devicePage_->selectedPort, *portSource_);
  firmwarePage_->UpdateControls();
  devicePage_->UpdateControls();
}

void MainWindow::StartPortWatch() {
  portWatcher_ = std::make_unique<PortWatcher>();
  portWatcher_->Start([this](bool arrived, const std::string& comName) {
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
    recentMenu_->addAction(QStringLiteral("Последние файлы"))->setEnabled(false);
    return;
  }
  for (int i = 0; i < recent.entries().size(); ++i) {
    const QString path = recent.entries()[i];
    QAction* entry = recentMenu_->addAction(recent.MenuText(i));
    entry->setToolTip(path);
    connect(entry, &QAction::triggered, this, [this, path] { app_.OpenDocumentFile(path); });
  }
}

void MainWindow::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

}  // namespace corvane
