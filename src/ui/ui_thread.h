// Hands a worker's report to the UI thread and waits until it was handled, as
// the reporting contract of a run asks. Called on the UI thread itself (tests,
// a page's own checks) it runs the call directly instead of deadlocking.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

namespace corvane {

template <typename Call>
void CallOnUiThread(QObject* receiver, Call&& call) {
  if (QThread::currentThread() == receiver->thread())
    call();
  else
    QMetaObject::invokeMethod(receiver, std::forward<Call>(call), Qt::BlockingQueuedConnection);
}

}  // namespace corvane
