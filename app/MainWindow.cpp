#include "app/MainWindow.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QContextMenuEvent>
#include <QUrl>
#include <QPalette>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWindow>
#include <cstdio>
#include <exception>

#include "app/ExportDialog.h"
#include "app/DialogFilter.h"
#include "app/SpeedSteps.h"
#include "core/TimeText.h"
#include "util/ProgramPlaces.h"
#include "util/TvrUtils.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {

const QString IniFileName = SettingsFilePath(AppPath(), QStringLiteral("Zizor.ini"));
TfmTevrinPlayer* fmTevrinPlayer = nullptr;

namespace {

const QString kFontName = QStringLiteral("굴림체");
const QString kSection = QStringLiteral("Window");
const QString kWindowStateKey = QStringLiteral("WindowState");
const QString kShowToolBarKey = QStringLiteral("Show ToolBar");
constexpr int kHotZone = 30;  // pixels below the view's top that bring the toolbar back
constexpr int kUrlWidth = 245;
const QColor kToolBarGrey(0x80, 0x80, 0x80);
const QColor kLime(0x00, 0xFF, 0x00);
constexpr int kPositionInterval = 200;  // ms between looks at the position while playing
constexpr int kSeekBarLeft = 258;       // right of the check box
constexpr int64_t kSkipPausesMs = 2000;
constexpr int kResizeEdge = 6;  // pixels of a border-less window's edge that resize it

// "01:23", or "1:02:03" when the recording is an hour or longer.
QString ClockText(int64_t ms, int64_t durationMs) {
  if (ms < 0) ms = 0;
  const int64_t s = ms / 1000;
  if (durationMs >= 3600000) {
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString SpeedText(double speed) { return QString::number(speed, 'g', 3) + QChar(0x00D7); }

QString StateText(TPlayState state) {
  switch (state) {
    case TPlayState::Closed:
      return QString();
    case TPlayState::Stopped:
      return QStringLiteral("Stopped");
    case TPlayState::Playing:
      return QStringLiteral("Playing");
    case TPlayState::Paused:
      return QStringLiteral("Paused");
    case TPlayState::AtTheEnd:
      return QStringLiteral("At the end");
  }
  return QString();
}

TPlayerOptions OptionsFrom(const QStringList& arguments) {
  TCommandLine line = ParsePlayerCommandLine(arguments);
  // Built by hand (tests, embedding): whatever the options say, the first
  // argument that is not one is still the recording.
  if (!line.Error.isEmpty()) {
    line.Options = {};
    for (const QString& a : arguments) {
      if (!a.startsWith(QLatin1Char('-'))) {
        line.Options.File = a;
        break;
      }
    }
  }
  return line.Options;
}

QFont PlayerFont(int pixelSize) {
  // The Korean captions are asked for in the classic Korean monospace face;
  // here a Korean monospace face that is actually installed stands in.
  if (!QFont::substitutes(kFontName).contains(QStringLiteral("NanumGothicCoding"))) {
    QFont::insertSubstitutions(kFontName, {QStringLiteral("NanumGothicCoding"), QStringLiteral("NanumGothic")});
  }
  QFont font(kFontName);
  font.setPixelSize(pixelSize);  // pixels, so the system's font scaling leaves it alone
  return font;
}

void SetColors(QWidget& widget, const QColor& background, const QColor& text) {
  QPalette palette = widget.palette();
  if (background.isValid()) palette.setColor(QPalette::Window, background);
  if (text.isValid()) palette.setColor(QPalette::WindowText, text);
  widget.setPalette(palette);
}

}  // namespace

QString DocumentationAddress() { return DocumentationPath(AppPath()); }

TfmTevrinPlayer::TfmTevrinPlayer(TRevision revision, QString iniFileName, QStringList arguments, QWidget* parent)
    : TfmTevrinPlayer(revision, std::move(iniFileName), OptionsFrom(arguments), parent) {}

TfmTevrinPlayer::TfmTevrinPlayer(TRevision revision, QString iniFileName, TPlayerOptions options, QWidget* parent)
    : QWidget(parent),
      FRevision(revision),
      FIniFileName(std::move(iniFileName)),
      FOptions(std::move(options)),
      plToolBar(this),
      btOpen(QStringLiteral("파일열기"), &plToolBar, /*flat=*/true),
      btPlay(QStringLiteral("▶"), &plToolBar),
      btPause(QStringLiteral("∥"), &plToolBar),
      btStop(QStringLiteral("■"), &plToolBar),
      cbVisible(QStringLiteral("툴바보이기"), &plToolBar),
      btMenu(QStringLiteral("≡"), &plToolBar),
      sbSeek(&plToolBar),
      lbTime(&plToolBar),
      lbURL(&plToolBar),
      frScreen(this),
      lbHint(&frScreen),
      StatusBar(this),
      lbStatus(&StatusBar),
      lbProblem(&StatusBar),
      btResume(&StatusBar),
      tmClock(this),
      tmPosition(this),
      tmScrub(this),
      FLayout(this),
      FToolBarLayout(&plToolBar) {
  setObjectName(QStringLiteral("fmTevrinPlayer"));
  FCaption = revision == TRevision::R4 ? QStringLiteral("Tevrin Player ver 0.9 (R4)")
                                       : QStringLiteral("Tevrin Player ver 0.9 (R3)");
  setWindowTitle(FCaption);
  resize(800, 600);
  setFont(PlayerFont(13));
  SetColors(*this, palette().color(QPalette::Button), QColor());

  plToolBar.setObjectName(QStringLiteral("plToolBar"));
  plToolBar.setFixedHeight(29);
  plToolBar.setAutoFillBackground(true);
  SetColors(plToolBar, kToolBarGrey, QColor());

  const struct {
    TXPButton& button;
    const char* name;
    QRect place;
  } buttons[] = {
      {btOpen, "btOpen", QRect(8, 4, 65, 22)},
      {btPlay, "btPlay", QRect(84, 4, 21, 22)},
      {btPause, "btPause", QRect(106, 4, 21, 22)},
      {btStop, "btStop", QRect(128, 4, 21, 22)},
  };
  for (const auto& b : buttons) {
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
  sbSeek.setToolTip(
      QStringLiteral("Click or drag to go anywhere (%1 / %2: 5 seconds, %3 / %4: 60 seconds)")
          .arg(KeysOf(TAction::Back5), KeysOf(TAction::Forward5), KeysOf(TAction::Back60), KeysOf(TAction::Forward60)));
  lbTime.setObjectName(QStringLiteral("lbTime"));
  lbTime.setFont(PlayerFont(13));
  SetColors(lbTime, kToolBarGrey, Qt::white);
  lbTime.setText(QStringLiteral("00:00 / 00:00"));
  btMenu.setObjectName(QStringLiteral("btMenu"));
  btMenu.setFont(PlayerFont(13));
  btMenu.setFixedSize(22, 22);
  btMenu.setToolTip(
      QStringLiteral("Menu: File, Playback, View, Help (%1: keyboard shortcuts)").arg(KeysOf(TAction::Help)));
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

  frScreen.setObjectName(QStringLiteral("frScreen"));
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

  lbHint.setObjectName(QStringLiteral("lbHint"));
  lbHint.setAlignment(Qt::AlignCenter);
  lbHint.setWordWrap(true);
  SetColors(lbHint, QColor(), QColor(0xA0, 0xA0, 0xA0));
  lbHint.setText(
      QStringLiteral("Open a recording: the 파일열기 button, %1, or drop a .tvr file here.\n%2 lists the keys.")
          .arg(KeysOf(TAction::Open), KeysOf(TAction::Help)));
  lbHint.setAttribute(Qt::WA_TransparentForMouseEvents);
  frScreen.installEventFilter(this);
  frScreen.ImgMain().installEventFilter(this);
  setAcceptDrops(true);

  btOpen.setToolTip(QStringLiteral("Open a recording (%1)").arg(KeysOf(TAction::Open)));
  btPlay.setToolTip(QStringLiteral("Play (%1)").arg(KeysOf(TAction::PlayPause)));
  btPause.setToolTip(QStringLiteral("Pause (%1)").arg(KeysOf(TAction::PlayPause)));
  btStop.setToolTip(QStringLiteral("Stop and go back to the start"));
  cbVisible.setToolTip(
      QStringLiteral("Keep the toolbar shown; cleared, it hides over the picture and comes back at its top"));

  FLayout.setContentsMargins(0, 0, 0, 0);
  FLayout.setSpacing(0);
  FLayout.addWidget(&plToolBar);
  FLayout.addWidget(&frScreen, 1);
  FLayout.addWidget(&StatusBar);

  tmClock.setObjectName(QStringLiteral("tmClock"));
  tmClock.setInterval(100);
  tmPosition.setInterval(kPositionInterval);
  connect(&tmPosition, &QTimer::timeout, this, &TfmTevrinPlayer::ShowState);
  tmScrub.setSingleShot(true);
  connect(&tmScrub, &QTimer::timeout, this, [this] {
    const qint64 ms = FScrubMs;
    FScrubMs = -1;
    if (ms >= 0) SeekTo(ms);
  });
  connect(&sbSeek, &TSeekBar::SeekRequested, this, &TfmTevrinPlayer::ScrubTo);
  connect(&btMenu, &QAbstractButton::clicked, this,
          [this] { FMenu.popup(btMenu.mapToGlobal(QPoint(0, btMenu.height()))); });

  for (const TShortcut& shortcut : Shortcuts()) {
    auto key = std::make_unique<QShortcut>(QKeySequence(QString::fromLatin1(shortcut.Keys)), this);
    key->setAutoRepeat(true);
    const TAction action = shortcut.Action;
    connect(key.get(), &QShortcut::activated, this, [this, action] { Act(action); });
    FShortcuts.push_back(std::move(key));
  }
  BuildMenu();

  connect(&btOpen, &QAbstractButton::clicked, this, &TfmTevrinPlayer::btOpenClick);
  connect(&btPlay, &QAbstractButton::clicked, this, &TfmTevrinPlayer::btPlayClick);
  connect(&btPause, &QAbstractButton::clicked, this, &TfmTevrinPlayer::btPauseClick);
  connect(&btStop, &QAbstractButton::clicked, this, &TfmTevrinPlayer::btStopClick);
  connect(&cbVisible, &QAbstractButton::clicked, this, &TfmTevrinPlayer::cbVisibleClick);
  connect(&lbURL, &TClickLabel::MouseEnter, this, &TfmTevrinPlayer::lbURLMouseEnter);
  connect(&lbURL, &TClickLabel::MouseLeave, this, &TfmTevrinPlayer::lbURLMouseLeave);
  connect(&lbURL, &TClickLabel::Click, this, &TfmTevrinPlayer::lbURLClick);
  connect(&frScreen, &TfrScreen::MouseMove, this, &TfmTevrinPlayer::frScreenMouseMove);
  connect(&tmClock, &QTimer::timeout, this, &TfmTevrinPlayer::tmClockTimer);

  FormCreate();
  tmClock.start();
}

TfmTevrinPlayer::~TfmTevrinPlayer() = default;

template <class Handler>
void TfmTevrinPlayer::Guarded(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

void TfmTevrinPlayer::ShowError(const QString& message) {
  // Titled with the program's name, as the default error box of a desktop
  // program is.
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

void TfmTevrinPlayer::FormCreate() {
  // Qt paints every widget through an off-screen buffer already, so the
  // window is double-buffered without asking.
  FPlayer = std::make_unique<TTvrPlayer>(FRevision, frScreen, this);
  // Queued, so the box is not shown from inside the controller's own step.
  connect(FPlayer.get(), &TTvrPlayer::PlaybackError, this, &TfmTevrinPlayer::ShowError, Qt::QueuedConnection);
  connect(FPlayer.get(), &TTvrPlayer::PlaybackError, this, &TfmTevrinPlayer::ShowProblem);
  connect(FPlayer.get(), &TTvrPlayer::PlaybackProblem, this, &TfmTevrinPlayer::ShowProblem);
  connect(FPlayer.get(), &TTvrPlayer::StateChanged, this, &TfmTevrinPlayer::ShowState);
  connect(&frScreen.Image(), &TScreenImage::Changed, this, &TfmTevrinPlayer::ShowState);
  FPlayer->SetSpeed(FOptions.Speed);
  FHistory.Load(FIniFileName);
  if (FOptions.Mute) FHistory.SetMuted(true);
  ApplyVolume();
  BuildRecentMenu();

  switch (ReadIniInteger(FIniFileName, kSection, kWindowStateKey, 0)) {
    case 1:
      setWindowState(Qt::WindowMinimized);
      break;
    case 2:
      setWindowState(Qt::WindowMaximized);
      break;
    default:  // 0, and anything we never write, is a normal window
      setWindowState(Qt::WindowNoState);
      break;
  }
  // From code: no click, so a cleared box takes effect at the first mouse
  // move over the view.
  cbVisible.setChecked(ReadIniInteger(FIniFileName, kSection, kShowToolBarKey, 1) != 0);
  ShowState();
}

void TfmTevrinPlayer::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TfmTevrinPlayer::FormClose() {
  RememberOpenFile();  // before Stop takes the position back to the start
  FPlayer->Stop();
  const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
  try {
    // The folder under ~/.config is made only once there is something to keep.
    MakeSettingsFolder(FIniFileName);
    WriteIniInteger(FIniFileName, kSection, kWindowStateKey, state);
    WriteIniInteger(FIniFileName, kSection, kShowToolBarKey, cbVisible.isChecked() ? 1 : 0);
    FHistory.Save(FIniFileName);
  } catch (const EIniWriteError& e) {
    // Closing matters more than remembering: say why and close anyway.
    std::fprintf(stderr, "%s: settings not saved: %s\n", qPrintable(QApplication::applicationName()), e.what());
  }
}

void TfmTevrinPlayer::tmClockTimer() {
  tmClock.stop();
  if (FOptions.Fullscreen && !isFullScreen()) ToggleFullscreen();
  if (FOptions.File.isEmpty()) return;
  Guarded([&] { OpenAt(FOptions.File, FOptions.StartMs.value_or(0), !FOptions.Pause); });
}

void TfmTevrinPlayer::OpenAndPlay(const QString& fileName) { OpenAt(fileName, 0, true); }

void TfmTevrinPlayer::OpenAt(const QString& fileName, int64_t startMs, bool play) {
  lbProblem.clear();
  btResume.hide();
  RememberOpenFile();
  if (FPlayer->Opened()) FPlayer->Close();
  FPlayer->Open(fileName);
  // Reopened, a recording left part way offers to go on from there.
  FResumeMs = FHistory.PositionOf(fileName);
  if (FResumeMs > 0 && startMs == 0) {
    btResume.setText(QStringLiteral("Continue from %1").arg(ClockText(FResumeMs, FPlayer->Duration())));
    btResume.show();
  }
  FHistory.Remember(fileName, FResumeMs);
  BuildRecentMenu();
  // Paused, the picture of the moment is shown, the first one included.
  if (startMs > 0 || !play) FPlayer->Seek(startMs);
  if (play && FPlayer->State() != TPlayState::AtTheEnd) FPlayer->Play();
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
    OpenDialog.setNameFilter(QtFileFilter(QStringLiteral("Tevrin Files|*.tvr|All Files|*.*")));
    if (!FOpenDirectory.isEmpty()) OpenDialog.setDirectory(FOpenDirectory);
    if (OpenDialog.exec() != QDialog::Accepted || OpenDialog.selectedFiles().isEmpty()) return;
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

void TfmTevrinPlayer::cbVisibleClick() { SetChromeShown(cbVisible.isChecked()); }

void TfmTevrinPlayer::frScreenMouseMove(QWidget*, Qt::KeyboardModifiers, int, int y) {
  if (y > kHotZone) {
    if (!cbVisible.isChecked()) SetChromeShown(false);
  } else {
    SetChromeShown(true);
  }
}

void TfmTevrinPlayer::SetChromeShown(bool shown) {
  SetBorderSizeable(shown);
  plToolBar.setVisible(shown);
  StatusBar.setVisible(shown);
}

void TfmTevrinPlayer::SetBorderSizeable(bool sizeable) {
  if (windowFlags().testFlag(Qt::FramelessWindowHint) != sizeable) return;  // already as asked
  const bool visible = isVisible();
  // The window's outer bounds stay put: without its border the picture takes
  // the border's room, and with it back the inside shrinks again. Maximised
  // and minimised windows are placed by their state instead.
  const bool placed = visible && windowState() == Qt::WindowNoState;
  QRect inside;
  if (placed && sizeable) {
    inside = geometry().marginsRemoved(FFrameMargins);
  } else if (placed) {
    const QRect outer = frameGeometry(), client = geometry();
    FFrameMargins = QMargins(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                             outer.bottom() - client.bottom());
    inside = outer;
  }
  const Qt::WindowFlags flags = windowFlags().setFlag(Qt::FramelessWindowHint, !sizeable);
  if (QWindow* native = windowHandle()) {
    // Told to the live window, which the window manager redecorates in
    // place; going through setWindowFlags() would unmap and map it again,
    // and a window manager may then put it somewhere else.
    overrideWindowFlags(flags);
    native->setFlags(flags);
  } else {
    setWindowFlags(flags);
  }
  if (placed) setGeometry(inside);
}

void TfmTevrinPlayer::lbURLMouseEnter() { SetColors(lbURL, QColor(), kLime); }

void TfmTevrinPlayer::lbURLMouseLeave() { SetColors(lbURL, QColor(), Qt::white); }

void TfmTevrinPlayer::lbURLClick() { ShellOpen(DocumentationAddress(), QString(), QString()); }

void TfmTevrinPlayer::Act(TAction action) {
  Guarded([&] {
    switch (action) {
      case TAction::PlayPause:
        if (FPlayer->State() == TPlayState::Playing) {
          FPlayer->Pause();
        } else {
          FPlayer->Play();
        }
        break;
      case TAction::Back5:
        SeekBy(-5000);
        break;
      case TAction::Forward5:
        SeekBy(5000);
        break;
      case TAction::Forward60:
        SeekBy(60000);
        break;
      case TAction::Back60:
        SeekBy(-60000);
        break;
      case TAction::NextPicture:
        FPlayer->StepFrame(+1);
        break;
      case TAction::PreviousPicture:
        FPlayer->StepFrame(-1);
        break;
      case TAction::Slower:
        SetSpeed(NextSpeed(FPlayer->Speed(), -1));
        break;
      case TAction::Faster:
        SetSpeed(NextSpeed(FPlayer->Speed(), +1));
        break;
      case TAction::NormalSpeed:
        SetSpeed(1.0);
        break;
      case TAction::Mute:
        FHistory.SetMuted(!FHistory.Muted());
        ApplyVolume();
        break;
      case TAction::VolumeDown:
      case TAction::VolumeUp:
        FHistory.SetVolume(FHistory.Volume() + (action == TAction::VolumeUp ? 10 : -10));
        FHistory.SetMuted(false);
        ApplyVolume();
        break;
      case TAction::Fullscreen:
        ToggleFullscreen();
        break;
      case TAction::LeaveFullscreen:
        if (isFullScreen()) ToggleFullscreen();
        break;
      case TAction::First:
        SeekTo(0);
        break;
      case TAction::Last:
        SeekTo(FPlayer->Duration());
        break;
      case TAction::Open:
        btOpenClick();
        break;
      case TAction::Export:
        ShowExport();
        break;
      case TAction::Quit:
      case TAction::QuitCtrl:
        close();
        break;
      case TAction::SavePicture:
        SavePicture();
        break;
      case TAction::ActualSize:
        frScreen.SetActualSize(!frScreen.ActualSize());
        break;
      case TAction::SkipPauses:
        FPlayer->SetSkipPauses(FPlayer->SkipPauses() > 0 ? 0 : kSkipPausesMs);
        break;
      case TAction::Help:
        ShowShortcuts();
        break;
    }
  });
  ShowState();
}

void TfmTevrinPlayer::SeekBy(int64_t ms) {
  // From the place last asked for, so quick presses add up.
  SeekTo((FScrubMs >= 0 ? FScrubMs : FPlayer->Position()) + ms);
}

void TfmTevrinPlayer::SeekTo(int64_t ms) {
  FScrubMs = -1;
  Guarded([&] { FPlayer->Seek(ms); });
  ShowState();
}

void TfmTevrinPlayer::ScrubTo(qint64 ms) {
  // Moves come faster than pictures can be made: each replaces the one
  // before, and the last is shown as soon as the events in hand are done.
  FScrubMs = ms;
  if (!tmScrub.isActive()) tmScrub.start(0);
}

void TfmTevrinPlayer::SetSpeed(double speed) {
  FPlayer->SetSpeed(speed);
  ShowState();
}

void TfmTevrinPlayer::ToggleFullscreen() {
  if (isFullScreen()) {
    if (FWasMaximized) {
      showMaximized();
    } else {
      showNormal();
    }
  } else {
    FWasMaximized = isMaximized();
    showFullScreen();
  }
}

void TfmTevrinPlayer::SavePicture() {
  const QImage picture = frScreen.Image().Current();
  if (picture.isNull()) {
    ShowProblem(QStringLiteral("No picture to save yet"));
    return;
  }
  if (FPictureFolder.isEmpty()) {
    FPictureFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (FPictureFolder.isEmpty() || !QDir().mkpath(FPictureFolder)) FPictureFolder = QDir::homePath();
  }
  const QString base =
      QFileInfo(FPlayer->FileName()).completeBaseName() + QLatin1Char('-') +
      QString::fromStdString(FormatTimeText(FPlayer->Position())).replace(QLatin1Char(':'), QLatin1Char('-'));
  QString path = QDir(FPictureFolder).filePath(base + QStringLiteral(".png"));
  for (int n = 2; QFileInfo::exists(path); ++n) {
    path = QDir(FPictureFolder).filePath(QStringLiteral("%1 (%2).png").arg(base).arg(n));
  }
  // Written whole or not at all.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
    ShowProblem(QStringLiteral("%1: the picture could not be saved: %2").arg(path, file.errorString()));
    return;
  }
  StatusBar.showMessage(QStringLiteral("Picture saved as %1").arg(path), 5000);
}

void TfmTevrinPlayer::ShowExport() {
  if (!FPlayer->Opened()) {
    ShowProblem(QStringLiteral("Open a recording to export it"));
    return;
  }
  // One export at a time; a finished one's dialog gives way to a new one.
  if (FExport && FExport->Busy()) {
    FExport->raise();
    FExport->activateWindow();
    return;
  }
  FExport = std::make_unique<TExportDialog>(FPlayer->FileName(), FPlayer->Position(), FPlayer->Duration(), this);
  connect(FExport.get(), &TExportDialog::ExportFinished, this,
          [this](const QString& message) { StatusBar.showMessage(message.section(QLatin1Char('\n'), 0, 0), 10000); });
  FExport->show();
}

void TfmTevrinPlayer::ShowShortcuts() {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Keyboard shortcuts"), ShortcutsHtml(), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ShortcutsBox"));
  box.setTextFormat(Qt::RichText);
  box.exec();
}

void TfmTevrinPlayer::ShowProblem(const QString& message) {
  lbProblem.setText(message);
  lbProblem.setToolTip(message);
}

void TfmTevrinPlayer::ShowState() {
  if (!FPlayer) return;
  const TPlayState state = FPlayer->State();
  const int64_t duration = FPlayer->Duration();
  const int64_t position = std::min(FPlayer->Position(), duration);
  sbSeek.SetDuration(duration);
  sbSeek.SetPosition(position);
  const QString time = ClockText(position, duration) + QStringLiteral(" / ") + ClockText(duration, duration);
  lbTime.setText(time);
  const QString name = QFileInfo(FPlayer->FileName()).fileName();
  const QString title = state == TPlayState::Closed ? FCaption : name + QStringLiteral(" — ") + FCaption;
  if (windowTitle() != title) setWindowTitle(title);
  lbHint.setVisible(state == TPlayState::Closed);
  lbHint.setGeometry(frScreen.rect());
  QStringList status;
  if (state != TPlayState::Closed) {
    status << name;
    const QSize size = frScreen.Image().Size();
    if (!size.isEmpty()) status << QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
    status << StateText(state) << time;
    if (FPlayer->Speed() != 1.0) status << SpeedText(FPlayer->Speed());
    if (FPlayer->SkipPauses() > 0) status << QStringLiteral("skipping pauses");
    if (frScreen.ActualSize()) status << QStringLiteral("1:1");
    if (FHistory.Muted()) {
      status << QStringLiteral("muted");
    } else if (FHistory.Volume() != TPlayerHistory::kDefaultVolume) {
      status << QStringLiteral("volume %1%").arg(FHistory.Volume());
    }
  }
  const QString text = status.join(QStringLiteral("   "));
  if (lbStatus.text() != text) lbStatus.setText(text);
  btPlay.SetLit(state == TPlayState::Playing);
  btPause.SetLit(state == TPlayState::Paused);
  if (state == TPlayState::Playing) {
    if (!tmPosition.isActive()) tmPosition.start();
  } else {
    tmPosition.stop();
  }
}

void TfmTevrinPlayer::BuildMenu() {
  FMenu.setObjectName(QStringLiteral("FMenu"));
  auto item = [this](QMenu* menu, const QString& text, TAction action) {
    const QString keys = KeysOf(action);
    menu->addAction(keys.isEmpty() ? text : text + QLatin1Char('\t') + keys, this, [this, action] { Act(action); });
  };
  QMenu* file = FMenu.addMenu(QStringLiteral("&File"));
  item(file, QStringLiteral("&Open…"), TAction::Open);
  FRecentMenu = file->addMenu(QStringLiteral("&Recent"));
  FRecentMenu->setObjectName(QStringLiteral("FRecentMenu"));
  item(file, QStringLiteral("&Export…"), TAction::Export);
  item(file, QStringLiteral("&Save picture as PNG"), TAction::SavePicture);
  file->addSeparator();
  item(file, QStringLiteral("&Quit"), TAction::Quit);
  QMenu* playback = FMenu.addMenu(QStringLiteral("&Playback"));
  item(playback, QStringLiteral("Play / &pause"), TAction::PlayPause);
  playback->addAction(QStringLiteral("&Stop"), this, &TfmTevrinPlayer::btStopClick);
  item(playback, QStringLiteral("&Next picture"), TAction::NextPicture);
  item(playback, QStringLiteral("P&revious picture"), TAction::PreviousPicture);
  item(playback, QStringLiteral("S&lower"), TAction::Slower);
  item(playback, QStringLiteral("&Faster"), TAction::Faster);
  item(playback, QStringLiteral("Normal spee&d"), TAction::NormalSpeed);
  item(playback, QStringLiteral("S&kip pauses on / off"), TAction::SkipPauses);
  QMenu* view = FMenu.addMenu(QStringLiteral("&View"));
  item(view, QStringLiteral("&Full screen"), TAction::Fullscreen);
  item(view, QStringLiteral("&1:1 / fit to the window"), TAction::ActualSize);
  QMenu* help = FMenu.addMenu(QStringLiteral("&Help"));
  item(help, QStringLiteral("&Keyboard shortcuts"), TAction::Help);
  help->addAction(QStringLiteral("&README"), this, &TfmTevrinPlayer::lbURLClick);
}

void TfmTevrinPlayer::BuildRecentMenu() {
  if (!FRecentMenu) return;
  FRecentMenu->clear();
  int n = 0;
  for (const TRecentFile& recent : FHistory.Recent()) {
    const QString path = recent.Path;
    FRecentMenu
        ->addAction(QStringLiteral("&%1 %2").arg(++n % 10).arg(QFileInfo(path).fileName()), this,
                    [this, path] { Guarded([&] { OpenAndPlay(path); }); })
        ->setToolTip(path);
  }
  FRecentMenu->setToolTipsVisible(true);
  FRecentMenu->addSeparator();
  QAction* clear = FRecentMenu->addAction(QStringLiteral("&Clear history"), this, [this] {
    FHistory.Clear();
    BuildRecentMenu();
  });
  clear->setEnabled(!FHistory.Recent().empty());
}

void TfmTevrinPlayer::RememberOpenFile() {
  if (!FPlayer || !FPlayer->Opened()) return;
  const int64_t duration = FPlayer->Duration(), position = FPlayer->Position();
  // Watched to the end (or nearly) or barely begun: next time from the start.
  const bool whole = FPlayer->State() == TPlayState::AtTheEnd || position >= duration - 1000 || position < 1000;
  FHistory.Remember(FPlayer->FileName(), whole ? 0 : position);
  BuildRecentMenu();
}

void TfmTevrinPlayer::ApplyVolume() {
  FPlayer->Voice().SetVolume(FHistory.Muted() ? 0.0 : FHistory.Volume() / 100.0);
  ShowState();
}

void TfmTevrinPlayer::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.first().isLocalFile()) event->acceptProposedAction();
}

void TfmTevrinPlayer::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  const QString file = urls.first().toLocalFile();
  // After the drop has been answered, so the source is not kept waiting on
  // an error box.
  QTimer::singleShot(0, this, [this, file] { Guarded([&] { OpenAndPlay(file); }); });
}

bool TfmTevrinPlayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &frScreen && watched != &frScreen.ImgMain()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonDblClick) {
    ToggleFullscreen();
    return true;
  }
  if (event->type() == QEvent::ContextMenu) {
    FMenu.popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress && windowFlags().testFlag(Qt::FramelessWindowHint) && !isFullScreen() &&
      !isMaximized() && !frScreen.Pannable()) {
    // Border-less, the picture is the window's handle: its edges resize
    // the window and the rest of it moves the window.
    auto* press = static_cast<QMouseEvent*>(event);
    QWindow* native = windowHandle();
    if (press->button() != Qt::LeftButton || !native) return false;
    const QPoint at = mapFromGlobal(press->globalPosition().toPoint());
    Qt::Edges edges;
    if (at.x() < kResizeEdge) edges |= Qt::LeftEdge;
    if (at.x() >= width() - kResizeEdge) edges |= Qt::RightEdge;
    if (at.y() < kResizeEdge) edges |= Qt::TopEdge;
    if (at.y() >= height() - kResizeEdge) edges |= Qt::BottomEdge;
    if (edges ? native->startSystemResize(edges) : native->startSystemMove()) return true;
  }
  return false;
}

}  // namespace tvr
