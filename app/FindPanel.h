#pragma once
// Find as one part of the window: the find bar over the picture, the open
// recording's text index read in the background (FindIndexer.h), the hits
// of what is typed (listed on the bar with their small pictures, marked on
// the seek bar), the jumps to them through the commands, and the found words
// outlined until playback moves on. The window composes it and tells it when
// a recording opens and when the player's own pass over it is done. Window
// thread; the indexer and the hit pictures keep threads of their own.

#include <QLabel>
#include <QObject>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/FindBar.h"
#include "app/FindIndexer.h"
#include "app/HitOutline.h"
#include "app/HitPictures.h"
#include "textstore/TextLine.h"

class QStatusBar;

namespace tvr {

class TOnScreenMessage;
class TPlayerCommands;
class TSeekBar;
class TTvrPlayer;
class TfrScreen;

class TFindPanel : public QObject {
  Q_OBJECT
 public:
  // The bar goes over screen, the outline over its picture, the reading's
  // progress into statusBar; every one of them must outlive the panel.
  TFindPanel(TfrScreen& screen, QStatusBar& statusBar, TSeekBar& seekBar, TTvrPlayer& player, TPlayerCommands& commands,
             TOnScreenMessage& message, QObject* parent = nullptr);

  // Ctrl+F: the bar opens with the hits of what it holds.
  void Open();
  // To the next (+1) or previous (-1) hit, from the one gone to last or
  // from the position; opens the bar first when it is closed.
  void Step(int direction);
  // The open recording is being closed (another may follow): its hits go.
  void RecordingClosed();
  // A recording was opened: its text waits until Read.
  void RecordingOpened() { FReadDue = true; }
  // The player's own pass over the open recording is done: its text is read
  // now, unless a picture of pictureSize would take the player past what it
  // may hold beside it.
  void Read(QSize pictureSize);
  // The outline goes once playback has moved on from the hit.
  void FollowOutline();

 signals:
  // The bar was closed: the keys go back to the window.
  void Closed();

 private:
  void StartIndex(const QString& fileName);
  void Run();
  void JumpToHit(int index);
  void ShowStatus();

  TfrScreen& FScreen;
  TSeekBar& FSeekBar;
  TTvrPlayer& FPlayer;
  TPlayerCommands& FCommands;
  TOnScreenMessage& FMessage;
  TFindBar FBar;         // over the picture
  THitOutline FOutline;  // over the picture control
  QLabel lbIndexing;     // in the status bar while the screen's text is read
  TFindIndexer FIndex;
  THitPictures FPictures;
  std::vector<text::TTextLine> FHits;  // of the bar's pattern, by time
  int FHitIndex = -1;                  // the hit gone to last
  int64_t FOutlineMs = -1;             // where the outline was shown; -1: none is
  bool FReadDue = false;               // the open recording's text waits for the player's pass
};

}  // namespace tvr
