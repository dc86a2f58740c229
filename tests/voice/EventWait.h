#pragma once
// Waiting on the window thread for what the sound output reports through
// its events.

#include <functional>

namespace tvr::test {

// Processes the window thread's events until done() holds. The deadline only
// keeps a broken device from hanging the test run: past two minutes it
// throws.
void WaitUntil(const std::function<bool()>& done);

}  // namespace tvr::test
