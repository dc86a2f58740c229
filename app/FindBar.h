#pragma once
// The find bar over the picture: a line to type in, what the search found
// so far (or why it cannot search), and the hits as they come, each with
// its time, its line and a small picture of the moment. It only shows and
// asks; the window searches and jumps.

#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdint>
#include <functional>
#include <vector>

#include "textstore/TextLine.h"

namespace tvr {

class TFindBar : public QFrame {
  Q_OBJECT
 public:
  // Placed at the top right of over, and kept there as it is resized.
  explicit TFindBar(QWidget& over);
  ~TFindBar() override;

  // Shown, with the typing line focused and its text selected.
  void Open();
  QString Pattern() const { return edFind.text(); }
  void SetHits(const std::vector<text::TTextLine>& hits);
  void SetStatus(const QString& status);
  // The picture of the hits at ms.
  void SetPicture(int64_t ms, const QImage& picture);
  // The hit gone to last, marked in the list.
  void SetCurrent(int index);
  // What the bar must not cover (the outlined hit), in the pixels of the
  // widget it is over; asked each time the bar is placed. The bar goes to
  // the first corner of the top right, top left, bottom right and bottom
  // left that leaves it clear, else to the one that covers least of it.
  void KeepClearOf(std::function<QRect()> area);
  // Placed again now (what it keeps clear of has moved).
  void Place();

 signals:
  void PatternChanged(const QString& pattern);
  // Enter (+1) or Shift+Enter (-1) in the typing line.
  void StepAsked(int direction);
  void Chosen(int index);
  void Closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& FOver;
  std::function<QRect()> FClearOf;
  // The layouts first: they go last, after the controls they lay out.
  QVBoxLayout FLayout;
  QHBoxLayout FRow;
  QLineEdit edFind;
  QToolButton btClose;
  QLabel lbFindStatus;
  QListWidget lsHits;
  std::vector<int64_t> FStarts;  // of the listed hits, in the list's order
};

}  // namespace tvr
