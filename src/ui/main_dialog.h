// The main window: the two pages in their tab control, the event log below
// them and OK. It applies the stored settings when it starts and saves them on
// OK, refuses to close while a job runs, follows ports that come and go, takes
// a dropped HEX file, and offers the recent files and the About box.
#pragma once

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "ports/port_list.h"
#include "ports/port_watcher.h"
#include "report/report.h"

namespace corvane {

class Ccorvane_progApp;
class CTabCtrlSSL;
class CTabPageProg;
class CTabPageV20;
class LogPane;

class Ccorvane_progDlg : public QDialog, public LogWindow {
  Q_OBJECT
 public:
  // ports: where the port lists come from (the system's ports when null);
  // watchPorts: whether to follow ports that arrive or leave.
  explicit Ccorvane_progDlg(Ccorvane_progApp& app, std::unique_ptr<PortEnumerator> ports = nullptr,
                            bool watchPorts = true, QWidget* parent = nullptr);
  ~Ccorvane_progDlg() override;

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

  Ccorvane_progApp& app() { return app_; }
  PortEnumerator& portSource() { return *portSource_; }
  CTabCtrlSSL& tabCtrl() { return *tabCtrl_; }
  LogPane& logPane() { return *logPane_; }
  QPushButton& okButton() { return *okButton_; }
  CTabPageProg& progPage() { return *progPage_; }
  CTabPageV20& v20Page() { return *v20Page_; }
  QMenu& recentMenu() { return *recentMenu_; }

  static const QString& Caption();

 public slots:
  void accept() override;  // OK: saves the settings and ends
  void reject() override;  // Esc: ends without saving

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildWindow();
  void InitDialog();
  void ReadPageSettings();
  void ApplyStoredPlacement();
  void SaveSettings();
  void FillRecentMenu();
  void StartPortWatch();

  Ccorvane_progApp& app_;
  std::unique_ptr<PortEnumerator> portSource_;
  bool busy_ = false;
  int runsGoingOn_ = 0;
  LogPane* logPane_ = nullptr;
  CTabPageProg* progPage_ = nullptr;
  CTabPageV20* v20Page_ = nullptr;
  QPushButton* okButton_ = nullptr;
  CTabCtrlSSL* tabCtrl_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  // The outer size the stored placement asks for, until the window frame is
  // known after the first show and the inner size can be set to match.
  std::optional<QSize> pendingOuterSize_;
  std::unique_ptr<PortWatcher> portWatcher_;
};

}  // namespace corvane
