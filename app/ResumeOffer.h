#pragma once
// "Continue from 12:34": offered over the picture when a recording left part
// way is opened again. A button that stands out, taken with a click or
// Enter; it goes by itself after a few seconds, and the window withdraws it
// once the user moves playback elsewhere.

#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <cstdint>

namespace tvr {

class TResumeOffer : public QPushButton {
  Q_OBJECT
 public:
  // view: the widget the offer is shown over (bottom left); window: where
  // Enter takes it.
  TResumeOffer(QWidget& view, QWidget& window);

  void Offer(int64_t ms, const QString& time);
  void Withdraw();
  bool Offered() const { return isVisible(); }

 signals:
  // Go on from ms.
  void Taken(qint64 ms);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Take();
  void Place();

  QWidget& FView;
  int64_t FMs = 0;
  QShortcut FEnter;
  QShortcut FReturn;
  QTimer FExpiry;
};

}  // namespace tvr
