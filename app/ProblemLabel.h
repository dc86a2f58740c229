#pragma once
// The status bar's problem: whatever width it is given, it shows as much of
// the message as fits, ending in "…" when cut; the whole message is its
// tooltip, and a click shows it in a box.

#include <QLabel>
#include <QString>

namespace tvr {

class TProblemLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TProblemLabel(QWidget* parent = nullptr);

  // Empty clears it. A quiet one (what was passed over, not what went
  // wrong) is drawn in grey, not red.
  void SetMessage(const QString& message, bool quiet = false);
  QString Message() const { return FMessage; }
  QSize minimumSizeHint() const override;

 signals:
  // The user clicked a message to read it whole.
  void Clicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Elide();

  QString FMessage;
};

}  // namespace tvr
