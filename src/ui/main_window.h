// The main window: the two pages in their tab widget, the event log below them
// and OK. It applies the stored settings when it starts and saves them on OK,
// refuses to close while a job runs, follows ports that come and go, takes a
// dropped HEX file wherever it lands, and offers the recent files and the
// About box.
#pragma once

#include <QDialog>
#include <QRect>
#include <memory>
#include <optional>

#include "job/memory_operation.h"
#include "ports/port_list.h"
#include "ports/port_watcher.h"
#include "report/report.h"

class QAction;
class QMenu;
class QPushButton;

namespace corvane {

class App;
class DevicePage;
class EventLog;
class FirmwarePage;
class TabWidget;

class MainWindow : public QDialog, public LogWindow {
  Q_OBJECT
 public:
  // ports: where the port lists come from (the system's ports when null);
  // watchPorts: whether to follow ports that arrive or leave.
  explicit MainWindow(App& app, std::unique_ptr<PortEnumerator> ports = nullptr,
                      bool watchPorts = true, QWidget* parent = nullptr);
  ~MainWindow() override;

  // One line of the event log; UI thread only.
  void AppendLog(const QString& text, LogLevel level);
  // UM_LOG: a worker's line, handed to the UI thread; returns once it is shown.
  void Log(const std::string& text, LogLevel level) override;

  // While busy the log pane and OK are disabled and the window cannot close.
  // Each page's run calls it with true at its start and false at its end; both
  // pages may run at once, and the window stays busy until the last run ends.
  void SetBusy(bool busy);
  bool busy() const { return busy_; }

  // A port arrived or left, by its system name ("COM7", "\\.\COM12").
  void OnDeviceChange(bool arrived, const QString& portName);
  // Files dropped on the window, by their full paths.
  void OnDropFiles(const QStringList& paths);
  // The answer to a log-off or shut-down query: false while busy.
  bool QueryEndSession() const { return !busy_; }
  void ShowAbout();
  // "Журнал работ…": the history of runs, read only.
  void ShowHistory();
  // "Плата" → "Резервная копия…" or "Стереть…": asks what to do, then the
  // firmware page runs it on its port.
  void StartBoardJob(MemoryOperation operation);
  // "Плата" → "Линии DTR/RTS…": the wiring every run of the window plays.
  void ShowBootLines();

  App& app() { return app_; }
  PortEnumerator& portSource() { return *portSource_; }
  TabWidget& tabWidget() { return *tabWidget_; }
  EventLog& eventLog() { return *eventLog_; }
  QPushButton& okButton() { return *okButton_; }
  FirmwarePage& firmwarePage() { return *firmwarePage_; }
  DevicePage& devicePage() { return *devicePage_; }
  QMenu& recentMenu() { return *recentMenu_; }

  static const QString& Caption();

 public slots:
  void accept() override;  // OK: saves the settings and ends
  void reject() override;  // Esc: ends without saving

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildWindow();
  void InitDialog();
  void ReadPageSettings();
  void ApplyStoredPlacement();
  void FollowFrame();
  QRect OuterGeometryToStore() const;
  void SaveSettings();
  void FillRecentMenu();
  void StartPortWatch();

  App& app_;
  std::unique_ptr<PortEnumerator> portSource_;
  bool busy_ = false;
  int runsGoingOn_ = 0;
  EventLog* eventLog_ = nullptr;
  FirmwarePage* firmwarePage_ = nullptr;
  DevicePage* devicePage_ = nullptr;
  QPushButton* okButton_ = nullptr;
  TabWidget* tabWidget_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QAction* backupAction_ = nullptr;  // "Плата" runs, not while a run goes on
  QAction* eraseAction_ = nullptr;
  // The stored Wi-Fi key could not be opened: it stays stored as it is unless
  // the user gives a new key.
  bool storedKeyUnreadable_ = false;
  // The outer size the stored placement asks for, until the window manager has
  // framed the window and the inner size can be set to match.
  std::optional<QSize> pendingOuterSize_;
  // The outer geometry of the window when it was last neither maximised,
  // minimised nor full screen, and the one before it (see changeEvent).
  QRect normalFrame_;
  QRect previousNormalFrame_;
  std::unique_ptr<PortWatcher> portWatcher_;
};

}  // namespace corvane
