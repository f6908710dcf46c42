// The firmware page ("Прошивка"): a HEX file and a port, and the "Запись" and
// "Проверка" runs of the programming job on a worker thread, with progress.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <thread>

#include "job/programming_job.h"
#include "ui/port_combo_box.h"
#include "ui/tab_widget.h"

namespace corvane {

class MainWindow;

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

  void StartJob(bool verifyOnly);  // "Запись" (false) or "Проверка" (true)
  void Browse();                   // "Выбрать"
  void OnPortChosen();

  // UM_PROGRESS and UM_PROG_DONE from the worker; they return once handled.
  void Progress(uint32_t done, uint32_t total) override;
  void ProgDone(const ProgrammingJob& job) override;
  // Their handlers, on the UI thread.
  void OnProgress(int64_t done, int64_t total);
  void OnProgDone();

  // Serves the run's reports until it has ended, then joins its thread.
  void WaitForRun();

  const QString& folder() const { return folder_; }
  const QString& fileName() const { return fileName_; }

  MainWindow& mainWindow;
  int selectedPort = -1;  // -1: nothing remembered, 0: none chosen
  int jobRunning = 0;
  ProgrammingJob job;  // written only while no run is on

  QLineEdit* fileEdit;
  QPushButton* browseButton;
  QLabel* locationLabel;
  PortComboBox* portList;
  QPushButton* writeButton;
  QPushButton* verifyButton;
  QProgressBar* progressBar;
  QLabel* percentLabel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefreshPathDisplay();
  void RefuseStart();
  void JoinWorker();

  QString folder_;  // without a trailing separator (except the root); may be empty
  QString fileName_;
  std::thread worker_;
};

}  // namespace corvane
