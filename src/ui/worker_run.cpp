#include "ui/worker_run.h"

#include <QEventLoop>
#include <QMetaObject>
#include <system_error>

namespace corvane {

WorkerRun::WorkerRun(QObject* parent) : QObject(parent) {}

WorkerRun::~WorkerRun() {
  Wait();
}

bool WorkerRun::Start(std::function<Verdict()> work) {
  Wait();
  stopRequested_ = false;
  verdict_ = Verdict::Failed;
  try {
    thread_ = std::thread([this, work = std::move(work)] {
      verdict_ = work();
      // The thread is joined on the UI thread once it is out of the work.
      QMetaObject::invokeMethod(
          this, [this] { Join(); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void WorkerRun::Wait() {
  if (!IsRunning()) return;
  QEventLoop loop;
  connect(this, &WorkerRun::Finished, &loop, &QEventLoop::quit);
  loop.exec();
}

void WorkerRun::Join() {
  if (!thread_.joinable()) return;
  thread_.join();
  emit Finished();
}

}  // namespace corvane
