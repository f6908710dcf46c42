// The firmware page ("Прошивка"): a HEX file and a port, and the "Запись" and
// "Проверка" runs of the programming job on a worker thread, with progress.
#pragma once

#include <QString>
#include <atomic>

#include "job/programming_job.h"
#include "ui/tab_widget.h"
#include "ui/worker_run.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace corvane {

class MainWindow;
class PortComboBox;
class PortEnumerator;

// The controls carry object names for the tests: fileEdit, browseButton,
// locationLabel, portList, writeButton, verifyButton, progressBar, percentLabel,
// stopButton.
class FirmwarePage : public TabPage, public ProgramPageWindow {
  Q_OBJECT
 public:
  explicit FirmwarePage(MainWindow& mainWindow);
  ~FirmwarePage() override;

  // Takes a full path as the chosen file: its folder goes to the location line,
  // its name to the file box.
  void SetFile(const QString& path);
  // The chosen file as a full path, from the folder and the file box's text.
  QString GetFilePath() const;
  void UpdateControls();
  // Fills the port list anew and selects the wanted port (-1: keep the one
  // selected now).
  void RefillPorts(int wanted, PortEnumerator& source);

  void StartJob(bool verifyOnly);  // "Запись" (false) or "Проверка" (true)
  void Browse();                   // "Выбрать"
  void Stop();                     // "Стоп": the run ends at its next safe point
  void OnPortChosen();

  // UM_PROGRESS and UM_PROG_DONE from the worker; they return once handled.
  void Progress(uint32_t done, uint32_t total) override;
  void ProgDone(const ProgrammingJob& job) override;
  void Facts(const RunFacts& facts) override;
  // Their handlers, on the UI thread.
  void OnProgress(int64_t done, int64_t total);
  void OnProgDone();

  // Serves the run's reports until it has ended, then joins its thread.
  void WaitForRun() { worker_.Wait(); }

  const QString& folder() const { return folder_; }
  const QString& fileName() const { return fileName_; }

  int selectedPort = -1;  // -1: nothing remembered, 0: none chosen
  int jobRunning = 0;
  ProgrammingJob job;  // written only while no run is on

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefreshPathDisplay();
  void RefuseStart();
  void OnRunFinished();

  MainWindow& mainWindow_;
  QLineEdit* fileEdit_;
  QPushButton* browseButton_;
  QLabel* locationLabel_;
  PortComboBox* portList_;
  QPushButton* writeButton_;
  QPushButton* verifyButton_;
  QProgressBar* progressBar_;
  QLabel* percentLabel_;
  QPushButton* stopButton_;

  QString folder_;  // without a trailing separator (except the root); may be empty
  QString fileName_;
  // The last percentage shown: a new run shows the last run's value until its
  // own first progress report.
  int lastPercent_ = 0;
  // Whether the running job may have changed the board, for the words a
  // stopped run ends with: told by the run, or seen in its write progress.
  std::atomic<bool> boardChanged_ = false;
  WorkerRun worker_;
};

}  // namespace corvane
