#pragma once
// The found words outlined on the picture after a jump to a hit: a frame
// drawn over the picture control, at the box the index holds, scaled as the
// picture is.

#include <QRect>
#include <QSize>
#include <QWidget>

namespace tvr {

// The outline's colour, the seek bar's marks share it.
inline constexpr QRgb kFoundColour = qRgb(255, 128, 0);

class THitOutline : public QWidget {
  Q_OBJECT
 public:
  // Covers picture (the control that draws it) and follows its size.
  explicit THitOutline(QWidget& picture);
  ~THitOutline() override;

  // box in the pixels of a picture of pictureSize.
  void ShowBox(QRect box, QSize pictureSize);
  // Where the frame is drawn, in this control's pixels; empty when hidden.
  QRect Frame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& FPicture;
  QRect FBox;
  QSize FPictureSize;
};

}  // namespace tvr
