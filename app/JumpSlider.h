#pragma once
// A slider that goes where it is clicked, as players' sliders do, instead of
// paging a step towards the click.

#include <QProxyStyle>
#include <QSlider>
#include <memory>

namespace tvr {

class TJumpSlider : public QSlider {
  Q_OBJECT

 public:
  explicit TJumpSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
  ~TJumpSlider() override;

 private:
  std::unique_ptr<QProxyStyle> FStyle;  // a click sets the place instead of paging
};

}  // namespace tvr
