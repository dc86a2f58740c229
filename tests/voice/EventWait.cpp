/*
 * Polls a condition while processing the calling thread's Qt events, so work delivered through
 * them can go on; throws after 120 seconds.
 */
#include "voice/EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <stdexcept>

namespace tvr::test {

void WaitUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(120000);
  while (!done()) {
    if (guard.hasExpired()) throw std::runtime_error("gave up waiting");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

}  // namespace tvr::test
