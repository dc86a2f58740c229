/*
 * Lets the user choose a format, file, range and size, then runs ExportRecording on a worker
 * thread. Start checks the controls, copies them into TExportOptions and launches the thread;
 * progress and the final message return to the window thread as queued calls, the last one to
 * Done, which joins the thread and unlocks the controls. The two threads share the atomics FCancel
 * and FDone: the window asks for a stop through the first, and Busy reads the second. FWorker has
 * to be joined before it is assigned again or destroyed.
 */
#include "app/ExportDialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

#include "core/TimeText.h"
#include "export/Export.h"

namespace tvr {

namespace {

// A row's position is also its index in cbFormat, so the table and the combo box must keep the
// same order.
struct TFormat {
  const char* Label;
  const char* Extension;
  bool Pictures;
};
constexpr TFormat kFormats[] = {
    {"MP4 video (H.264 + AAC)", "mp4", true},
    {"WebM video (VP9 + Opus)", "webm", true},
    {"MKV video (H.264 + Opus)", "mkv", true},
    {"GIF animation (short clips)", "gif", true},
    {"WAV voice", "wav", false},
    {"Opus voice", "opus", false},
    {"M4A voice (AAC)", "m4a", false},
};

// Looked up by the index of cbSize. A row gives either a box to fit or a factor, and all zeros
// stands for the recording's own size.
struct TSize {
  const char* Label;
  int Width, Height;
  double Factor;
};
constexpr TSize kSizes[] = {
    {"The recording's size", 0, 0, 0}, {"Half size", 0, 0, 0.5},       {"Fit 1920 × 1080", 1920, 1080, 0},
    {"Fit 1280 × 720", 1280, 720, 0},  {"Fit 854 × 480", 854, 480, 0},
};

QString TimeText(int64_t ms) { return QString::fromStdString(FormatTimeText(ms)); }

}  // namespace

TExportDialog::TExportDialog(const QString& recording, int64_t positionMs, int64_t durationMs, QWidget* parent)
    : QDialog(parent),
      FRecording(recording),
      FPositionMs(positionMs),
      FDurationMs(durationMs),
      FGrid(this),
      btBrowse(tr("Browse…")),
      rbWhole(tr("The whole recording")),
      rbRange(tr("From")),
      btFromHere(tr("Now")),
      btToHere(tr("Now")),
      cbVoice(tr("Voice")),
      cbLossless(tr("Lossless pictures (large files)")) {
  setObjectName(QStringLiteral("ExportDialog"));
  setWindowTitle(tr("Export %1").arg(QFileInfo(recording).fileName()));

  // Filled before FormatChanged is connected below: adding the first item changes the current
  // index, which would otherwise call it while edOutput is still empty.
  for (const TFormat& format : kFormats) cbFormat.addItem(tr(format.Label), QString::fromLatin1(format.Extension));
  for (const TSize& size : kSizes) cbSize.addItem(tr(size.Label));
  cbVoice.setChecked(true);
  const QFileInfo info(recording);
  // The extension matches the first format, the one selected at the start. completeBaseName drops
  // the last suffix alone, so "talk.v2.tvr" gives "talk.v2.mp4".
  edOutput.setText(info.dir().filePath(info.completeBaseName() + QStringLiteral(".mp4")));

  rbWhole.setChecked(true);
  edFrom.setText(TimeText(positionMs));
  edTo.setText(TimeText(durationMs));
  btFromHere.setToolTip(tr("Start at the position the player is at (%1)").arg(TimeText(positionMs)));
  btToHere.setToolTip(tr("End at the position the player is at (%1)").arg(TimeText(positionMs)));

  // One grid: label column, then the controls of each row.
  auto label = [this](const QString& text) {
    FLabels.push_back(std::make_unique<QLabel>(text));
    return FLabels.back().get();
  };
  FGrid.addWidget(label(tr("Format")), 0, 0);
  FGrid.addWidget(&cbFormat, 0, 1, 1, 5);
  FGrid.addWidget(label(tr("Save as")), 1, 0);
  FGrid.addWidget(&edOutput, 1, 1, 1, 4);
  FGrid.addWidget(&btBrowse, 1, 5);
  FGrid.addWidget(label(tr("Range")), 2, 0);
  FGrid.addWidget(&rbWhole, 2, 1, 1, 5);
  FGrid.addWidget(&rbRange, 3, 0);
  FGrid.addWidget(&edFrom, 3, 1);
  FGrid.addWidget(&btFromHere, 3, 2);
  FGrid.addWidget(label(tr("to")), 3, 3);
  FGrid.addWidget(&edTo, 3, 4);
  FGrid.addWidget(&btToHere, 3, 5);
  FGrid.addWidget(label(tr("Size")), 4, 0);
  FGrid.addWidget(&cbSize, 4, 1, 1, 5);
  FGrid.addWidget(&cbVoice, 5, 1, 1, 5);
  FGrid.addWidget(&cbLossless, 6, 1, 1, 5);
  FGrid.addWidget(&pbProgress, 7, 0, 1, 6);
  FGrid.addWidget(&lbStatus, 8, 0, 1, 6);
  btExport = bxButtons.addButton(tr("Export"), QDialogButtonBox::AcceptRole);
  btCancel = bxButtons.addButton(QDialogButtonBox::Close);
  FGrid.addWidget(&bxButtons, 9, 0, 1, 6);
  pbProgress.setRange(0, 1000);
  pbProgress.setValue(0);
  pbProgress.setVisible(false);
  lbStatus.setWordWrap(true);

  connect(&btBrowse, &QPushButton::clicked, this, &TExportDialog::Browse);
  connect(&cbFormat, &QComboBox::currentIndexChanged, this, &TExportDialog::FormatChanged);
  connect(&btFromHere, &QPushButton::clicked, this, [this] {
    rbRange.setChecked(true);
    edFrom.setText(TimeText(FPositionMs));
  });
  connect(&btToHere, &QPushButton::clicked, this, [this] {
    rbRange.setChecked(true);
    edTo.setText(TimeText(FPositionMs));
  });
  // textEdited comes from typing and not from setText, so a time filled in by code does not choose
  // the range by itself.
  connect(&edFrom, &QLineEdit::textEdited, this, [this] { rbRange.setChecked(true); });
  connect(&edTo, &QLineEdit::textEdited, this, [this] { rbRange.setChecked(true); });
  // Connected to clicked, not toggled: FormatChanged sets the box by code, and that must not
  // overwrite the user's choice.
  connect(&cbVoice, &QCheckBox::clicked, this, [this](bool checked) { FVoiceChosen = checked; });
  connect(btExport, &QPushButton::clicked, this, &TExportDialog::Start);
  connect(btCancel, &QPushButton::clicked, this, &TExportDialog::reject);
}

TExportDialog::~TExportDialog() {
  // The thread uses this object, so it must end before the members go. The stop is noticed at a
  // progress report, so the join may take a moment.
  FCancel = true;
  JoinWorker();
}

void TExportDialog::JoinWorker() {
  if (FWorker.joinable()) FWorker.join();
}

void TExportDialog::Browse() {
  const QString extension = cbFormat.currentData().toString();
  const QString chosen = QFileDialog::getSaveFileName(this, tr("Export to"), edOutput.text(),
                                                      tr("%1 (*.%2)").arg(cbFormat.currentText(), extension));
  if (!chosen.isEmpty()) edOutput.setText(QFileInfo(chosen).suffix().isEmpty() ? chosen + "." + extension : chosen);
}

// Unticking Voice for MP4 leaves FVoiceChosen false; switching to WAV then shows the box ticked
// and disabled, and going back to MP4 shows it unticked again.
void TExportDialog::FormatChanged() {
  const QString extension = cbFormat.currentData().toString();
  const QFileInfo output(edOutput.text());
  edOutput.setText(output.dir().filePath(output.completeBaseName() + "." + extension));
  const bool pictures = kFormats[cbFormat.currentIndex()].Pictures;
  cbSize.setEnabled(pictures);
  cbLossless.setEnabled(pictures && extension != QLatin1String("gif"));
  cbVoice.setEnabled(pictures && extension != QLatin1String("gif"));
  // Shown as it will be: a GIF has no voice, the voice formats nothing else.
  cbVoice.setChecked(!pictures || (extension != QLatin1String("gif") && FVoiceChosen));
}

void TExportDialog::SetRunning(bool running) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{&cbFormat, &edOutput, &btBrowse, &rbWhole, &rbRange, &edFrom, &edTo, &btFromHere,
                                       &btToHere, &cbSize, &cbVoice, &cbLossless, btExport}) {
    control->setEnabled(!running);
  }
  // The loop has just enabled everything, so FormatChanged has to follow and turn off what the
  // chosen format does not use.
  if (!running) FormatChanged();
  btCancel->setText(running ? tr("Cancel") : tr("Close"));
  pbProgress.setVisible(true);
}

void TExportDialog::Start() {
  if (Busy()) return;
  // A finished thread stays joinable until it is joined, and assigning to a joinable std::thread
  // ends the program.
  JoinWorker();
  // Nothing of an earlier export's progress stays beside a new answer.
  pbProgress.setValue(0);
  pbProgress.setVisible(false);
  TExportOptions options;
  options.Input = FRecording.toStdString();
  options.Output = edOutput.text().toStdString();
  if (rbRange.isChecked()) {
    const auto from = ParseTimeText(edFrom.text().trimmed().toStdString());
    const auto to = ParseTimeText(edTo.text().trimmed().toStdString());
    if (!from || !to) {
      lbStatus.setText(tr("Write the range as seconds (12.5) or as a clock time (1:02:03.5)."));
      return;
    }
    // Equal times are turned down as well, since the range would be empty.
    if (*to <= *from) {
      lbStatus.setText(tr("The range ends before it starts."));
      return;
    }
    options.FromMs = *from;
    options.ToMs = *to;
  }
  const TSize& size = kSizes[cbSize.currentIndex()];
  options.Width = size.Width;
  options.Height = size.Height;
  options.Factor = size.Factor;
  options.Voice = cbVoice.isChecked() || !kFormats[cbFormat.currentIndex()].Pictures;
  // A disabled box keeps its tick, for example after switching from MP4 to GIF, so isEnabled()
  // counts too. This has to be read before SetRunning(true) disables the box.
  options.Lossless = cbLossless.isEnabled() && cbLossless.isChecked();
  if (QFileInfo::exists(edOutput.text())) {
    // The same question a save dialog asks; the export itself never
    // replaces a file it was not told to.
    options.Overwrite = QMessageBox::question(this, windowTitle(), tr("%1 exists. Replace it?").arg(edOutput.text())) ==
                        QMessageBox::Yes;
    if (!options.Overwrite) return;
  }

  // Reset before the thread starts: a true left from an earlier cancel would ask the new export to
  // stop at its first report.
  FCancel = false;
  FDone = false;
  SetRunning(true);
  pbProgress.setValue(0);
  lbStatus.setText(tr("Exporting…"));
  // options is captured by value because Start returns while the thread still uses it.
  FWorker = std::thread([this, options] {
    QString message;
    bool ok = false;
    // An exception leaving the thread function would end the program, so a failure is turned into
    // the message instead.
    try {
      const TExportResult result = ExportRecording(options, [this](double fraction) {
        // Widgets belong to the window thread, so the new value is posted to it. The false
        // returned below is how a cancel reaches the export.
        QMetaObject::invokeMethod(
            this, [this, fraction] { pbProgress.setValue(static_cast<int>(fraction * 1000)); }, Qt::QueuedConnection);
        return !FCancel.load();
      });
      if (result.Cancelled) {
        message = tr("Export cancelled; nothing was written.");
      } else {
        ok = true;
        message = tr("Saved %1 (%2, %3).")
                      .arg(QString::fromStdString(options.Output), QString::fromStdString(result.Codecs),
                           TimeText(result.DurationMs));
        for (const TExportDamage& damage : result.Damage) {
          message += tr("\nThe recording is damaged at byte %1: %2; what was intact is in the file.")
                         .arg(damage.Offset)
                         .arg(QString::fromStdString(damage.Text));
        }
      }
    } catch (const std::exception& error) {
      message = tr("Export failed: %1").arg(QString::fromStdString(error.what()));
    }
    // Posted before FDone is set, so Done may start while this thread is still ending; the join in
    // Done waits out the rest.
    QMetaObject::invokeMethod(
        this, [this, message, ok] { Done(message, ok); }, Qt::QueuedConnection);
    FDone = true;
  });
}

void TExportDialog::Done(const QString& message, bool ok) {
  // Once joined, Busy() is false, so whoever handles ExportFinished finds the dialog idle and can
  // close it.
  JoinWorker();
  SetRunning(false);
  pbProgress.setValue(ok ? pbProgress.maximum() : 0);
  lbStatus.setText(message);
  emit ExportFinished(message);
}

void TExportDialog::Cancel() {
  FCancel = true;
  lbStatus.setText(tr("Cancelling…"));
}

void TExportDialog::reject() {
  // The first attempt to close asks for a stop and leaves the dialog open; once Done has run,
  // closing works as usual.
  if (Busy()) {
    Cancel();
    return;
  }
  QDialog::reject();
}

void TExportDialog::closeEvent(QCloseEvent* event) {
  if (Busy()) {
    Cancel();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace tvr
