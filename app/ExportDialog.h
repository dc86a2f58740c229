#pragma once
// File → Export…: the open recording as a video, a GIF or its voice alone,
// made on a thread of its own while the window goes on playing. The dialog
// stays open beside the window with a progress bar and Cancel; closing it
// cancels an export that is still running (nothing is left behind then).

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace tvr {

class TExportDialog : public QDialog {
  Q_OBJECT
 public:
  // positionMs is the player's position now, offered as a quick pick for
  // the range.
  TExportDialog(const QString& recording, int64_t positionMs, int64_t durationMs, QWidget* parent = nullptr);
  ~TExportDialog() override;

  // Whether an export is running.
  bool Busy() const { return FWorker.joinable() && !FDone.load(); }
  // How far the export is, 0 to 100.
  int Percent() const { return pbProgress.value() * 100 / pbProgress.maximum(); }

 signals:
  void ExportFinished(const QString& message);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Browse();
  void FormatChanged();
  void Start();
  void Cancel();
  // On the window thread, when the export thread has ended.
  void Done(const QString& message, bool ok);
  void SetRunning(bool running);
  void JoinWorker();

  QString FRecording;
  int64_t FPositionMs = 0;
  int64_t FDurationMs = 0;

  // The layout first: it goes last, after the controls it lays out, which
  // leave it as they go.
  QGridLayout FGrid;
  QComboBox cbFormat;
  QLineEdit edOutput;
  QPushButton btBrowse;
  QRadioButton rbWhole;
  QRadioButton rbRange;
  QLineEdit edFrom;
  QLineEdit edTo;
  QPushButton btFromHere;
  QPushButton btToHere;
  QComboBox cbSize;
  QCheckBox cbVoice;
  QCheckBox cbLossless;
  QProgressBar pbProgress;
  QLabel lbStatus;
  QDialogButtonBox bxButtons;
  QPushButton* btExport = nullptr;  // owned by bxButtons
  QPushButton* btCancel = nullptr;  // owned by bxButtons
  std::vector<std::unique_ptr<QLabel>> FLabels;
  bool FVoiceChosen = true;  // the Voice box as the user left it, for formats that can have voice

  // Written by the window thread before the export thread starts and read by
  // it: FCancel; the export thread sets FDone as its last act.
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FDone{false};
  std::thread FWorker;  // the export thread; joined before a new one starts and on close
};

}  // namespace tvr
