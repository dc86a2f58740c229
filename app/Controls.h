#pragma once
// The toolbar's own controls: push buttons and a check box drawn flat in the
// manner of an Office XP toolbar, and a label that reports the mouse entering,
// leaving and clicking it.

#include <QAbstractButton>
#include <QLabel>

namespace tvr {

// What a media button shows in place of its caption: drawn shapes, alike in
// weight and colour, where the caption's characters would come out in
// whatever style the font gives them.
enum class TGlyph { None, Play, Pause, Stop };

// A push button with a flat face that lights up under the mouse. A flat one
// shows no face at all until the mouse is over it (a speed button).
class TXPButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TXPButton(const QString& caption, QWidget* parent = nullptr, bool flat = false);
  QSize sizeHint() const override;
  // Drawn pressed in while lit: Play while playing, Pause while paused.
  void SetLit(bool lit);
  bool Lit() const { return FLit; }
  // The caption stays the button's text (its name for tools and tests).
  void SetGlyph(TGlyph glyph);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool FFlat;
  bool FLit = false;
  TGlyph FGlyph = TGlyph::None;
};

// A check box whose box is drawn in the same style. Clicking toggles it and
// then emits clicked(); setChecked() from code emits no clicked().
class TXPCheckBox : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TXPCheckBox(const QString& caption, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void MouseEnter();
  void MouseLeave();
  void Click();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace tvr
