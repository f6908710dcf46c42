// The firmware page ("Прошивка"): a HEX file and a port, and the "Запись" and
// "Проверка" runs of the programming job on a worker thread, with progress; the
// "Плата" menu's backup and erase run here too, on the page's port.
#pragma once

#include <QPointer>
#include <QString>
#include <atomic>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "job/boot_lines.h"
#include "job/memory_operation.h"
#include "job/programming_job.h"
#include "report/history.h"
#include "ui/tab_widget.h"
#include "ui/worker_run.h"

class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace corvane {

class MainWindow;
class PortComboBox;
class PortEnumerator;

// The controls carry object names for the tests: fileEdit, browseButton,
// locationLabel, portList, writeButton, verifyButton, progressBar, percentLabel,
// stopButton.
class FirmwarePage : public TabPage, public ProgramPageWindow, public MemorySpanWindow {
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
  // "Плата": a backup of the board into filePath, or an erase, on the page's
  // port, with its progress and "Стоп".
  void StartMemoryJob(MemoryOperation operation, MemoryTarget target, const AddressRange& range,
                      const QString& filePath);
  void Browse();  // "Выбрать"
  void Stop();    // "Стоп": the run ends at its next safe point; an open question is a no
  void OnPortChosen();

  // UM_PROGRESS and UM_PROG_DONE from the worker; they return once handled.
  // The page goes idle when the run's thread has ended, after its closing line.
  void Progress(uint32_t done, uint32_t total) override;
  void ProgDone(const ProgrammingJob& job) override;
  void Facts(const RunFacts& facts) override;
  void Span(const MemorySpan& span) override;
  // Its handler, on the UI thread.
  void OnProgress(int64_t done, int64_t total);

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
  // The start of every run: the page busy, the port and the stored boot lines
  // checked; false (after saying why, the page idle again) when it cannot run.
  bool BeginRun();
  // What every run takes from the page: windows, stop check, port, boot lines.
  void FillRun(ProgrammingJob& record);
  // Shows the progress and "Стоп" and starts the run on the worker thread.
  void LaunchRun(std::function<Verdict(HistoryEntry&)> run);
  void RefuseStart();
  void OnRunFinished();
  void EndRun();  // the run's end: progress hidden, the page and the window usable
  // The run's question before protection is removed: asked on the worker
  // thread, answered on the UI thread; true only for "Да".
  bool Confirm(const std::string& question);
  void Ask(const QString& question, std::shared_ptr<std::promise<bool>> answer);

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
  bool changesBoard_ = false;  // the run writes or erases (set before it starts)
  // What the run told last, and how long it took: written by the run's thread,
  // read once it is joined, for the run's closing line.
  RunFacts facts_;
  std::optional<MemorySpan> span_;  // what a read or an erase covered, once it succeeded
  double seconds_ = 0;
  // The record of a "Плата" run, and which run it is; none for write and verify.
  MemoryJob memoryJob_;
  std::optional<std::pair<MemoryOperation, MemoryTarget>> memoryRun_;
  QPointer<QMessageBox> question_;  // open while the run waits for an answer
  BootLines bootLines_;             // the stored wiring, as the run plays it
  WorkerRun worker_;
};

}  // namespace corvane
