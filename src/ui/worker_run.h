// One run of a page on a worker thread of its own. The run reports to the UI
// thread and waits there until each report is handled, so whoever waits for
// its end on the UI thread must keep serving those reports meanwhile.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

#include "report/report.h"

namespace corvane {

class WorkerRun : public QObject {
  Q_OBJECT
 public:
  explicit WorkerRun(QObject* parent = nullptr);
  // Waits for a run that is still going on.
  ~WorkerRun() override;

  // Starts work on a new thread; false when no thread could be started. A run
  // that is still going on is waited for first.
  bool Start(std::function<Verdict()> work);
  // True from Start until the work has returned and its thread is joined.
  bool IsRunning() const { return thread_.joinable(); }
  // Serves the UI thread's events until the work has returned, then joins it.
  void Wait();

  // The run's stop check: true once RequestStop was called for this run.
  std::function<bool()> StopCheck() {
    return [this] { return stopRequested_.load(); };
  }
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }
  // After Finished: the user asked the run to stop, and it did not get to its
  // successful end first.
  bool EndedByStop() const { return stopRequested_ && verdict_ != Verdict::Succeeded; }
  // After Finished: the verdict the work returned.
  Verdict verdict() const { return verdict_; }

 signals:
  // The work has returned and its thread is joined.
  void Finished();

 private:
  void Join();

  std::thread thread_;
  std::atomic<bool> stopRequested_ = false;
  Verdict verdict_ = Verdict::Failed;  // written by the work, read once it is joined
};

}  // namespace corvane
