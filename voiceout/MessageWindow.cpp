/*
 * Carries window-style messages through Qt's event queue to a callback. PostMessage queues a
 * message and returns, and event hands it to the callback when Qt delivers it. DeliverPending
 * forces that delivery at once for this object's waiting messages.
 */
#include "voiceout/MessageWindow.h"

#include <QCoreApplication>
#include <memory>

namespace tvr {

namespace {
// Registered with Qt so no other registered event shares the number; event relies on it for its
// cast.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class TMessageEvent : public QEvent {
 public:
  explicit TMessageEvent(const TMessage& message) : QEvent(kMessageEvent), Message(message) {}
  TMessage Message;
};
}  // namespace

TMessageWindow::TMessageWindow(TWndProc wndProc) : FWndProc(std::move(wndProc)) {}

TMessageWindow::~TMessageWindow() = default;

void TMessageWindow::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // Qt takes the event over and deletes it once handled or dropped.
  QCoreApplication::postEvent(this, std::make_unique<TMessageEvent>(TMessage{msg, wParam, lParam, 0}).release());
}

void TMessageWindow::DeliverPending() { QCoreApplication::sendPostedEvents(this, kMessageEvent); }

bool TMessageWindow::event(QEvent* e) {
  if (e->type() != kMessageEvent) return QObject::event(e);
  FWndProc(static_cast<TMessageEvent*>(e)->Message);
  return true;
}

}  // namespace tvr
