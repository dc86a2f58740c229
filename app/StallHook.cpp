/*
 * Reads a pair of numbers from the environment and, if they are valid, starts a repeating timer
 * whose handler sleeps on the timer's thread.
 */
#include "app/StallHook.h"

#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace tvr {

std::unique_ptr<QTimer> InstallStallHook() {
  const char* value = std::getenv("TVR_TEST_STALL");
  if (!value) return nullptr;
  int stallMs = 0, everyMs = 0;
  // "300/1000" is accepted; "300/300" is refused, since the stalls would leave no time between
  // them.
  if (std::sscanf(value, "%d/%d", &stallMs, &everyMs) != 2 || stallMs <= 0 || everyMs <= stallMs) {
    std::fprintf(stderr, "TVR_TEST_STALL: want MS/EVERY with EVERY > MS > 0, not '%s'\n", value);
    return nullptr;
  }
  auto timer = std::make_unique<QTimer>();
  QObject::connect(timer.get(), &QTimer::timeout, [stallMs] { QThread::msleep(unsigned(stallMs)); });
  timer->start(everyMs);
  return timer;
}

}  // namespace tvr
