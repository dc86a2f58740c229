#pragma once
// A short message over the picture, as players show one: what an action just
// changed (speed, volume, mute, a jump and the time it led to). It stays
// about a second and then fades. It is a widget of its own above the view,
// so it is never part of a picture that is saved or exported.

#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace tvr {

class TOnScreenMessage : public QWidget {
  Q_OBJECT
 public:
  // view: the widget the message is drawn over; it follows its size.
  explicit TOnScreenMessage(QWidget& view);

  // Shows text at once, replacing any message still shown.
  void Say(const QString& text);
  QString Text() const { return FText; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();

  QWidget& FView;
  QString FText;
  double FOpacity = 1.0;
  QTimer FHold;  // how long the message stays whole
  QVariantAnimation FFade;
};

}  // namespace tvr
