#pragma once
// A test hook: with TVR_TEST_STALL=MS/EVERY in the environment the window
// thread is held up on purpose for MS milliseconds every EVERY milliseconds
// (as a busy desktop, a slow disk or a large picture hold it up), so that
// tests and benchmarks can show what playback does then. Without it nothing
// is installed.

#include <QTimer>
#include <memory>

namespace tvr {

// The hook's timer on the calling (window) thread, running as long as it is
// kept; null when the environment does not ask for one.
std::unique_ptr<QTimer> InstallStallHook();

}  // namespace tvr
