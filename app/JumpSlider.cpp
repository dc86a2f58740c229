/*
 * Answers one style hint through a proxy style that each slider owns, leaving other hints to the
 * base style.
 */
#include "app/JumpSlider.h"

namespace tvr {

namespace {
class TJumpStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};
}  // namespace

TJumpSlider::TJumpSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent), FStyle(std::make_unique<TJumpStyle>()) {
  // setStyle takes no ownership, so FStyle has to keep the style alive until the destructor
  // detaches it.
  setStyle(FStyle.get());
}

// Back to the application's style before ours goes.
TJumpSlider::~TJumpSlider() { setStyle(nullptr); }

}  // namespace tvr
