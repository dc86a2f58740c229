#pragma once
// A hidden receiver of numbered messages. Messages posted to it from any
// thread are handled, one at a time and in the order posted, on the thread
// that created it, when that thread processes its events; its window
// procedure gets each one.

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>

namespace tvr {

struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

class TMessageWindow : public QObject {
 public:
  using TWndProc = std::function<void(TMessage& Message)>;
  explicit TMessageWindow(TWndProc wndProc);
  ~TMessageWindow() override;

  // Thread-safe. The window must outlive the call; a message still pending
  // when the window is destroyed is dropped.
  void PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // Handles, on the calling (the window's) thread, every message already
  // posted and not yet handled.
  void DeliverPending();

 protected:
  bool event(QEvent* e) override;

 private:
  TWndProc FWndProc;  // set once at construction
};

}  // namespace tvr
