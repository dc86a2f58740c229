#include "app/MainWindow.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <cstdio>

#include "app/DialogFilter.h"
#include "app/ExportDialog.h"
#include "app/WindowLook.h"
#include "util/ProgramPlaces.h"
#include "util/TvrUtils.h"

namespace tvr {

const QString IniFileName =
    SettingsFilePath(AppPath(), QStringLiteral("Zizor.ini"));
TfmTevrinPlayer *fmTevrinPlayer = nullptr;

namespace {

const QString kSection = QStringLiteral("Window");
const QString kWindowStateKey = QStringLiteral("WindowState");
const QString kShowToolBarKey = QStringLiteral("Show ToolBar");
constexpr int kUrlWidth = 245;
constexpr int kPositionInterval =
    200; // ms between looks at the position while playing
constexpr int kSeekBarLeft = 258; // right of the check box

TPlayerOptions OptionsFrom(const QStringList &arguments) {
  TCommandLine line = ParsePlayerCommandLine(arguments);
  // Built by hand (tests, embedding): whatever the options say, the first
  // argument that is not one is still the recording.
  if (!line.Error.isEmpty()) {
    line.Options = {};
    for (const QString &a : arguments) {
      if (!a.startsWith(QLatin1Char('-'))) {
        line.Options.File = a;
        break;
      }
    }
  }
  return line.Options;
}

} // namespace

QString DocumentationAddress() { return DocumentationPath(AppPath()); }

TfmTevrinPlayer::TfmTevrinPlayer(TRevision revision, QString iniFileName,
                                 QStringList arguments, QWidget *parent)
    : TfmTevrinPlayer(revision, std::move(iniFileName), OptionsFrom(arguments),
                      parent) {}

TfmTevrinPlayer::TfmTevrinPlayer(TRevision revision, QString iniFileName,
                                 TPlayerOptions options, QWidget *parent)
    : QWidget(parent), FRevision(revision),
      FIniFileName(std::move(iniFileName)), FOptions(std::move(options)),
      plToolBar(this),
      btOpen(QStringLiteral("파일열기"), &plToolBar, /*flat=*/true),
      btPlay(QStringLiteral("▶"), &plToolBar),
      btPause(QStringLiteral("∥"), &plToolBar),
      btStop(QStringLiteral("■"), &plToolBar),
      cbVisible(QStringLiteral("툴바보이기"), &plToolBar),
      btMenu(QStringLiteral("≡"), &plToolBar), sbSeek(&plToolBar),
      lbTime(&plToolBar), lbURL(&plToolBar), frScreen(this), lbHint(&frScreen),
      StatusBar(this), lbStatus(&StatusBar), lbProblem(&StatusBar),
      btResume(&StatusBar), tmClock(this), tmPosition(this), tmScrub(this),
      FLayout(this), FToolBarLayout(&plToolBar) {
  setObjectName(QStringLiteral("fmTevrinPlayer"));
  FCaption = revision == TRevision::R4
                 ? QStringLiteral("Tevrin Player ver 0.9 (R4)")
                 : QStringLiteral("Tevrin Player ver 0.9 (R3)");
  setWindowTitle(FCaption);
  resize(800, 600);
  setFont(PlayerFont(13));
  SetColors(*this, palette().color(QPalette::Button), QColor());

  BuildToolBar();
  BuildView();
  BuildStatusBar();
  BuildShortcuts();
  BuildMenu();
  ConnectControls();
  FormCreate();
  tmClock.start();
}

TfmTevrinPlayer::~TfmTevrinPlayer() = default;

void TfmTevrinPlayer::BuildToolBar() {
  plToolBar.setObjectName(QStringLiteral("plToolBar"));
  plToolBar.setFixedHeight(29);
  plToolBar.setAutoFillBackground(true);
  SetColors(plToolBar, kToolBarGrey, QColor());

  const struct {
    TXPButton &button;
    const char *name;
    QRect place;
  } buttons[] = {
      {btOpen, "btOpen", QRect(8, 4, 65, 22)},
      {btPlay, "btPlay", QRect(84, 4, 21, 22)},
      {btPause, "btPause", QRect(106, 4, 21, 22)},
      {btStop, "btStop", QRect(128, 4, 21, 22)},
  };
  for (const auto &b : buttons) {
    b.button.setObjectName(QString::fromLatin1(b.name));
    b.button.setGeometry(b.place);
    b.button.setFont(PlayerFont(11));
  }

  cbVisible.setObjectName(QStringLiteral("cbVisible"));
  cbVisible.setGeometry(160, 5, 91, 19);
  cbVisible.setFont(PlayerFont(13));
  SetColors(cbVisible, QColor(), Qt::white);
  cbVisible.setChecked(true);

  lbURL.setObjectName(QStringLiteral("lbURL"));
  lbURL.setFixedWidth(kUrlWidth);
  lbURL.setFont(PlayerFont(13));
  lbURL.setAlignment(Qt::AlignRight | Qt::AlignTop);
  lbURL.setText(QStringLiteral("\nREADME.md - Tevrin Player"));
  lbURL.setToolTip(DocumentationAddress());
  lbURL.setCursor(Qt::PointingHandCursor);
  SetColors(lbURL, kToolBarGrey, Qt::white);
  sbSeek.setObjectName(QStringLiteral("sbSeek"));
  sbSeek.setToolTip(QStringLiteral("Click or drag to go anywhere (%1 / %2: 5 "
                                   "seconds, %3 / %4: 60 seconds)")
                        .arg(KeysOf(TAction::Back5), KeysOf(TAction::Forward5),
                             KeysOf(TAction::Back60),
                             KeysOf(TAction::Forward60)));
  lbTime.setObjectName(QStringLiteral("lbTime"));
  lbTime.setFont(PlayerFont(13));
  SetColors(lbTime, kToolBarGrey, Qt::white);
  lbTime.setText(QStringLiteral("00:00 / 00:00"));
  btMenu.setObjectName(QStringLiteral("btMenu"));
  btMenu.setFont(PlayerFont(13));
  btMenu.setFixedSize(22, 22);
  btMenu.setToolTip(
      QStringLiteral(
          "Menu: File, Playback, View, Help (%1: keyboard shortcuts)")
          .arg(KeysOf(TAction::Help)));
  // The buttons keep their fixed places; the seek bar takes the room
  // between the check box and the time, and the link stays right-aligned
  // over the toolbar's full height.
  FToolBarLayout.setContentsMargins(0, 0, 0, 0);
  FToolBarLayout.setSpacing(6);
  FToolBarLayout.addSpacing(kSeekBarLeft - FToolBarLayout.spacing());
  FToolBarLayout.addWidget(&sbSeek, 1);
  FToolBarLayout.addWidget(&lbTime);
  FToolBarLayout.addWidget(&btMenu);
  FToolBarLayout.addWidget(&lbURL);

  btOpen.setToolTip(
      QStringLiteral("Open a recording (%1)").arg(KeysOf(TAction::Open)));
  btPlay.setToolTip(
      QStringLiteral("Play (%1)").arg(KeysOf(TAction::PlayPause)));
  btPause.setToolTip(
      QStringLiteral("Pause (%1)").arg(KeysOf(TAction::PlayPause)));
  btStop.setToolTip(QStringLiteral("Stop and go back to the start"));
  cbVisible.setToolTip(
      QStringLiteral("Keep the toolbar shown; cleared, it hides over the "
                     "picture and comes back at its top"));

  FLayout.setContentsMargins(0, 0, 0, 0);
  FLayout.setSpacing(0);
  FLayout.addWidget(&plToolBar);
  FLayout.addWidget(&frScreen, 1);
  FLayout.addWidget(&StatusBar);
}

void TfmTevrinPlayer::BuildView() {
  frScreen.setObjectName(QStringLiteral("frScreen"));
  lbHint.setObjectName(QStringLiteral("lbHint"));
  lbHint.setAlignment(Qt::AlignCenter);
  lbHint.setWordWrap(true);
  SetColors(lbHint, QColor(), QColor(0xA0, 0xA0, 0xA0));
  lbHint.setText(QStringLiteral("Open a recording: the 파일열기 button, %1, or "
                                "drop a .tvr file here.\n%2 lists the keys.")
                     .arg(KeysOf(TAction::Open), KeysOf(TAction::Help)));
  lbHint.setAttribute(Qt::WA_TransparentForMouseEvents);
  frScreen.installEventFilter(this);
  frScreen.ImgMain().installEventFilter(this);
  setAcceptDrops(true);
}

void TfmTevrinPlayer::BuildStatusBar() {
  StatusBar.setObjectName(QStringLiteral("StatusBar"));
  StatusBar.setFixedHeight(19);
  lbStatus.setObjectName(QStringLiteral("lbStatus"));
  lbProblem.setObjectName(QStringLiteral("lbProblem"));
  lbProblem.setStyleSheet(QStringLiteral("color: #b00000"));
  StatusBar.addWidget(&lbStatus);
  StatusBar.addWidget(&lbProblem, 1);
  btResume.setObjectName(QStringLiteral("btResume"));
  btResume.setFlat(true);
  btResume.setFocusPolicy(Qt::NoFocus);
  btResume.hide();
  StatusBar.addPermanentWidget(&btResume);
  connect(&btResume, &QPushButton::clicked, this, [this] {
    btResume.hide();
    SeekTo(FResumeMs);
  });
}

void TfmTevrinPlayer::BuildShortcuts() {
  for (const TShortcut &shortcut : Shortcuts()) {
    auto key = std::make_unique<QShortcut>(
        QKeySequence(QString::fromLatin1(shortcut.Keys)), this);
    key->setAutoRepeat(true);
    const TAction action = shortcut.Action;
    connect(key.get(), &QShortcut::activated, this,
            [this, action] { Act(action); });
    FShortcuts.push_back(std::move(key));
  }
}

void TfmTevrinPlayer::ConnectControls() {
  tmClock.setObjectName(QStringLiteral("tmClock"));
  tmClock.setInterval(100);
  tmPosition.setInterval(kPositionInterval);
  connect(&tmPosition, &QTimer::timeout, this, &TfmTevrinPlayer::ShowState);
  tmScrub.setSingleShot(true);
  connect(&tmScrub, &QTimer::timeout, this, [this] {
    const qint64 ms = FScrubMs;
    FScrubMs = -1;
    if (ms >= 0)
      SeekTo(ms);
  });
  connect(&sbSeek, &TSeekBar::SeekRequested, this, &TfmTevrinPlayer::ScrubTo);
  connect(&btMenu, &QAbstractButton::clicked, this, [this] {
    FMenu.popup(btMenu.mapToGlobal(QPoint(0, btMenu.height())));
  });

  connect(&btOpen, &QAbstractButton::clicked, this,
          &TfmTevrinPlayer::btOpenClick);
  connect(&btPlay, &QAbstractButton::clicked, this,
          &TfmTevrinPlayer::btPlayClick);
  connect(&btPause, &QAbstractButton::clicked, this,
          &TfmTevrinPlayer::btPauseClick);
  connect(&btStop, &QAbstractButton::clicked, this,
          &TfmTevrinPlayer::btStopClick);
  connect(&cbVisible, &QAbstractButton::clicked, this,
          &TfmTevrinPlayer::cbVisibleClick);
  connect(&lbURL, &TClickLabel::MouseEnter, this,
          &TfmTevrinPlayer::lbURLMouseEnter);
  connect(&lbURL, &TClickLabel::MouseLeave, this,
          &TfmTevrinPlayer::lbURLMouseLeave);
  connect(&lbURL, &TClickLabel::Click, this, &TfmTevrinPlayer::lbURLClick);
  connect(&frScreen, &TfrScreen::MouseMove, this,
          &TfmTevrinPlayer::frScreenMouseMove);
  connect(&tmClock, &QTimer::timeout, this, &TfmTevrinPlayer::tmClockTimer);
}

void TfmTevrinPlayer::ShowError(const QString &message) {
  // Titled with the program's name, as the default error box of a desktop
  // program is.
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                  message, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

void TfmTevrinPlayer::FormCreate() {
  // Qt paints every widget through an off-screen buffer already, so the
  // window is double-buffered without asking.
  FPlayer = std::make_unique<TTvrPlayer>(FRevision, frScreen, this);
  // Queued, so the box is not shown from inside the controller's own step.
  connect(FPlayer.get(), &TTvrPlayer::PlaybackError, this,
          &TfmTevrinPlayer::ShowError, Qt::QueuedConnection);
  connect(FPlayer.get(), &TTvrPlayer::PlaybackError, this,
          &TfmTevrinPlayer::ShowProblem);
  connect(FPlayer.get(), &TTvrPlayer::PlaybackProblem, this,
          &TfmTevrinPlayer::ShowProblem);
  connect(FPlayer.get(), &TTvrPlayer::StateChanged, this,
          &TfmTevrinPlayer::ShowState);
  connect(&frScreen.Image(), &TScreenImage::Changed, this,
          &TfmTevrinPlayer::ShowState);
  FPlayer->SetSpeed(FOptions.Speed);
  FHistory.Load(FIniFileName);
  if (FOptions.Mute)
    FHistory.SetMuted(true);
  ApplyVolume();
  BuildRecentMenu();

  switch (ReadIniInteger(FIniFileName, kSection, kWindowStateKey, 0)) {
  case 1:
    setWindowState(Qt::WindowMinimized);
    break;
  case 2:
    setWindowState(Qt::WindowMaximized);
    break;
  default: // 0, and anything we never write, is a normal window
    setWindowState(Qt::WindowNoState);
    break;
  }
  // From code: no click, so a cleared box takes effect at the first mouse
  // move over the view.
  cbVisible.setChecked(
      ReadIniInteger(FIniFileName, kSection, kShowToolBarKey, 1) != 0);
  ShowState();
}

void TfmTevrinPlayer::closeEvent(QCloseEvent *event) {
  FormClose();
  event->accept();
}

void TfmTevrinPlayer::FormClose() {
  RememberOpenFile(); // before Stop takes the position back to the start
  FPlayer->Stop();
  const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
  try {
    // The folder under ~/.config is made only once there is something to keep.
    MakeSettingsFolder(FIniFileName);
    WriteIniInteger(FIniFileName, kSection, kWindowStateKey, state);
    WriteIniInteger(FIniFileName, kSection, kShowToolBarKey,
                    cbVisible.isChecked() ? 1 : 0);
    FHistory.Save(FIniFileName);
  } catch (const EIniWriteError &e) {
    // Closing matters more than remembering: say why and close anyway.
    std::fprintf(stderr, "%s: settings not saved: %s\n",
                 qPrintable(QApplication::applicationName()), e.what());
  }
}

void TfmTevrinPlayer::tmClockTimer() {
  tmClock.stop();
  if (FOptions.Fullscreen && !isFullScreen())
    ToggleFullscreen();
  if (FOptions.File.isEmpty())
    return;
  Guarded([&] {
    OpenAt(FOptions.File, FOptions.StartMs.value_or(0), !FOptions.Pause);
  });
}

void TfmTevrinPlayer::OpenAndPlay(const QString &fileName) {
  OpenAt(fileName, 0, true);
}

void TfmTevrinPlayer::OpenAt(const QString &fileName, int64_t startMs,
                             bool play) {
  lbProblem.clear();
  btResume.hide();
  RememberOpenFile();
  if (FPlayer->Opened())
    FPlayer->Close();
  FPlayer->Open(fileName);
  // Reopened, a recording left part way offers to go on from there.
  FResumeMs = FHistory.PositionOf(fileName);
  if (FResumeMs > 0 && startMs == 0) {
    btResume.setText(QStringLiteral("Continue from %1")
                         .arg(ClockText(FResumeMs, FPlayer->Duration())));
    btResume.show();
  }
  FHistory.Remember(fileName, FResumeMs);
  BuildRecentMenu();
  // Paused, the picture of the moment is shown, the first one included.
  if (startMs > 0 || !play)
    FPlayer->Seek(startMs);
  if (play && FPlayer->State() != TPlayState::AtTheEnd)
    FPlayer->Play();
  ShowState();
}

void TfmTevrinPlayer::btOpenClick() {
  Guarded([&] {
    // A dialog of its own each time, so that nothing of it (such as the file
    // name completer's popup) outlives the choice; the folder is remembered.
    QFileDialog OpenDialog(this);
    OpenDialog.setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog.setFileMode(QFileDialog::ExistingFile);
    OpenDialog.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog.setNameFilter(
        QtFileFilter(QStringLiteral("Tevrin Files|*.tvr|All Files|*.*")));
    if (!FOpenDirectory.isEmpty())
      OpenDialog.setDirectory(FOpenDirectory);
    if (OpenDialog.exec() != QDialog::Accepted ||
        OpenDialog.selectedFiles().isEmpty())
      return;
    FOpenDirectory = OpenDialog.directory().absolutePath();
    OpenAndPlay(OpenDialog.selectedFiles().first());
  });
}

void TfmTevrinPlayer::btPlayClick() {
  Guarded([&] { FPlayer->Play(); });
}

void TfmTevrinPlayer::btPauseClick() {
  Guarded([&] { FPlayer->Pause(); });
}

void TfmTevrinPlayer::btStopClick() {
  Guarded([&] { FPlayer->Stop(); });
}

void TfmTevrinPlayer::dragEnterEvent(QDragEnterEvent *event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.first().isLocalFile())
    event->acceptProposedAction();
}

void TfmTevrinPlayer::dropEvent(QDropEvent *event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile())
    return;
  event->acceptProposedAction();
  const QString file = urls.first().toLocalFile();
  // After the drop has been answered, so the source is not kept waiting on
  // an error box.
  QTimer::singleShot(0, this,
                     [this, file] { Guarded([&] { OpenAndPlay(file); }); });
}

} // namespace tvr
