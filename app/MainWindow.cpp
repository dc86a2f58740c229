#include "app/MainWindow.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QDir>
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

const QString IniFileName = SettingsFilePath(AppPath(), QStringLiteral("Zizor.ini"));
TfmTevrinPlayer* fmTevrinPlayer = nullptr;

namespace {

const QString kSection = QStringLiteral("Window");
const QString kWindowStateKey = QStringLiteral("WindowState");
const QString kShowToolBarKey = QStringLiteral("Show ToolBar");
// Where the open dialog was last left, in a section of its own.
const QString kFoldersSection = QStringLiteral("Folders");
const QString kOpenFolderKey = QStringLiteral("Open");
constexpr int kUrlWidth = 245;
constexpr int kHintPixels = 18;
constexpr int kIdleMs = 2000;                // in full screen, the rest after which the bars go
constexpr int kDamageInterval = 500;         // ms between looks at what the pass over the recording found
constexpr int kPositionInterval = 200;       // ms between looks at the position while playing
constexpr int kQuitQuestionRefreshMs = 250;  // the running export's figure in the quit question
constexpr int kMenuLeft = 258;               // right of the check box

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
      lbURL(&plToolBar),
      plSeekRow(this),
      sbSeek(&plSeekRow),
      FPreview(this),
      lbTime(&plSeekRow),
      btMute(&plSeekRow),
      sbVolume(Qt::Horizontal, &plSeekRow),
      frScreen(this),
      lbHint(&frScreen),
      StatusBar(this),
      lbStatus(&StatusBar),
      lbProblem(&StatusBar),
      lbMessage(frScreen),
      btResume(frScreen, *this),
      tmClock(this),
      tmPosition(this),
      tmScrub(this),
      tmIdle(this),
      tmDamage(this),
      FFindBar(frScreen),
      FHitOutline(frScreen.ImgMain()),
      lbIndexing(&StatusBar),
      FLayout(this),
      FToolBarLayout(&plToolBar),
      FSeekRowLayout(&plSeekRow) {
  setObjectName(QStringLiteral("fmTevrinPlayer"));
  FCaption = revision == TRevision::R4 ? QStringLiteral("Tevrin Player ver 0.9 (R4)")
                                       : QStringLiteral("Tevrin Player ver 0.9 (R3)");
  setWindowTitle(FCaption);
  resize(800, 600);
  setFont(PlayerFont(13));
  SetColors(*this, palette().color(QPalette::Button), QColor());

  BuildToolBar();
  BuildSeekRow();
  BuildView();
  BuildStatusBar();
  FLayout.setContentsMargins(0, 0, 0, 0);
  FLayout.setSpacing(0);
  FLayout.addWidget(&plToolBar);
  FLayout.addWidget(&plSeekRow);
  FLayout.addWidget(&frScreen, 1);
  FLayout.addWidget(&StatusBar);
  BuildShortcuts();
  BuildMenu();
  ConnectControls();
  BuildFind();
  FormCreate();
  tmClock.start();
}

TfmTevrinPlayer::~TfmTevrinPlayer() {
  // The members go one by one, and a widget going can send events to the
  // filter: it must not look at members already gone.
  sbSeek.removeEventFilter(this);
  frScreen.ImgMain().removeEventFilter(this);
  frScreen.removeEventFilter(this);
}

void TfmTevrinPlayer::BuildToolBar() {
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
  btMenu.setObjectName(QStringLiteral("btMenu"));
  btMenu.setFont(PlayerFont(13));
  btMenu.setFixedSize(22, 22);
  btMenu.setToolTip(
      QStringLiteral("Menu: File, Playback, View, Help (%1: keyboard shortcuts)").arg(KeysOf(TAction::Help)));
  // The buttons keep their fixed places; the menu button follows the check
  // box, and the link stays right-aligned over the toolbar's full height.
  FToolBarLayout.setContentsMargins(0, 0, 0, 0);
  FToolBarLayout.setSpacing(6);
  FToolBarLayout.addSpacing(kMenuLeft - FToolBarLayout.spacing());
  FToolBarLayout.addWidget(&btMenu);
  FToolBarLayout.addStretch(1);
  FToolBarLayout.addWidget(&lbURL);

  btOpen.setToolTip(QStringLiteral("Open a recording (%1)").arg(KeysOf(TAction::Open)));
  btPlay.setToolTip(QStringLiteral("Play (%1)").arg(KeysOf(TAction::PlayPause)));
  btPlay.SetGlyph(TGlyph::Play);
  btPause.SetGlyph(TGlyph::Pause);
  btStop.SetGlyph(TGlyph::Stop);
  btPause.setToolTip(QStringLiteral("Pause (%1)").arg(KeysOf(TAction::PlayPause)));
  btStop.setToolTip(QStringLiteral("Stop and go back to the start"));
  cbVisible.setToolTip(
      QStringLiteral("Keep the toolbar shown; cleared, it hides over the picture and comes back at its top"));
}

void TfmTevrinPlayer::BuildView() {
  frScreen.setObjectName(QStringLiteral("frScreen"));
  lbHint.setObjectName(QStringLiteral("lbHint"));
  lbHint.setAlignment(Qt::AlignCenter);
  lbHint.setWordWrap(true);
  lbHint.setFont(PlayerFont(kHintPixels));
  SetColors(lbHint, QColor(), QColor(0xC8, 0xC8, 0xC8));
  lbHint.setText(
      QStringLiteral("To open a recording:\nclick the 파일열기 button,\npress %1,\nor drop a .tvr file here.\n\n%2 "
                     "lists the keys.")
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
  StatusBar.addWidget(&lbStatus, 1);
  StatusBar.addWidget(&lbProblem, 1);
  connect(&lbProblem, &TProblemLabel::Clicked, this, &TfmTevrinPlayer::ShowProblemBox);
  // The state and the problem share the bar, each cut short with "…" or
  // clipped rather than pushing the other out.
  lbStatus.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TfmTevrinPlayer::BuildShortcuts() {
  for (const TShortcut& shortcut : Shortcuts()) {
    auto key = std::make_unique<QShortcut>(QKeySequence(QString::fromLatin1(shortcut.Keys)), this);
    key->setAutoRepeat(true);
    const TAction action = shortcut.Action;
    connect(key.get(), &QShortcut::activated, this, [this, action] { Act(action); });
    FShortcuts.push_back(std::move(key));
  }
}

void TfmTevrinPlayer::ConnectControls() {
  tmClock.setObjectName(QStringLiteral("tmClock"));
  tmClock.setInterval(100);
  tmPosition.setInterval(kPositionInterval);
  connect(&tmPosition, &QTimer::timeout, this, &TfmTevrinPlayer::ShowState);
  tmDamage.setInterval(kDamageInterval);
  connect(&tmDamage, &QTimer::timeout, this, &TfmTevrinPlayer::ShowDamage);
  tmIdle.setSingleShot(true);
  tmIdle.setInterval(kIdleMs);
  connect(&tmIdle, &QTimer::timeout, this, &TfmTevrinPlayer::HideIdleBars);
  tmScrub.setSingleShot(true);
  connect(&tmScrub, &QTimer::timeout, this, [this] {
    const qint64 ms = FScrubMs;
    FScrubMs = -1;
    if (ms >= 0) SeekTo(ms);
  });
  connect(&sbSeek, &TSeekBar::SeekRequested, this, [this](qint64 ms) {
    btResume.Withdraw();
    ScrubTo(ms);
  });
  connect(&btResume, &TResumeOffer::Taken, this, [this](qint64 ms) { SeekTo(ms); });
  connect(&btMenu, &QAbstractButton::clicked, this,
          [this] { FMenu.popup(btMenu.mapToGlobal(QPoint(0, btMenu.height()))); });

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
  connect(FPlayer.get(), &TTvrPlayer::SoundProblem, this, &TfmTevrinPlayer::ShowProblem);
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
  FOpenDirectory = ReadIniString(FIniFileName, kFoldersSection, kOpenFolderKey, QString());
  ShowState();
}

void TfmTevrinPlayer::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

bool TfmTevrinPlayer::MayClose() {
  if (!FExport || !FExport->Busy()) return true;
  const auto question = [this] {
    return QStringLiteral("An export is running (%1 %). Quit and discard it?").arg(FExport->Percent());
  };
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question(),
                  QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("QuitBox"));
  box.button(QMessageBox::Discard)->setText(QStringLiteral("Quit and discard"));
  box.setDefaultButton(QMessageBox::Cancel);
  // The export goes on while the question is asked: its figure is kept
  // live, and once it has ended there is nothing to lose, so the question
  // goes and the window quits.
  QTimer live;
  live.setInterval(kQuitQuestionRefreshMs);
  connect(&live, &QTimer::timeout, &box, [&] {
    if (!FExport->Busy()) {
      box.done(QMessageBox::Discard);
    } else if (box.text() != question()) {
      box.setText(question());
    }
  });
  live.start();
  return box.exec() == QMessageBox::Discard || !FExport->Busy();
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
    if (!FOpenDirectory.isEmpty()) WriteIniStrings(FIniFileName, kFoldersSection, {{kOpenFolderKey, FOpenDirectory}});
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
  lbProblem.SetMessage(QString());
  btResume.Withdraw();
  RememberOpenFile();
  FPreview.SetRecording(QString());
  if (FPlayer->Opened()) FPlayer->Close();
  StartFindIndex();  // nothing open now: the last one's hits go
  FPlayer->Open(fileName);
  FPreview.SetRecording(fileName);
  tmDamage.start();
  // The screen's text is read once the player's own pass over the recording
  // is done (ShowDamage): the two never hold their pictures at once.
  FFindDue = true;
  // Reopened, a recording left part way offers to go on from there.
  const int64_t resumeMs = FHistory.PositionOf(fileName);
  if (resumeMs > 0 && startMs == 0) btResume.Offer(resumeMs, ClockText(resumeMs, FPlayer->Duration()));
  FHistory.Remember(fileName, resumeMs);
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
    const QString folder = OpenDialogFolder();
    if (!folder.isEmpty()) OpenDialog.setDirectory(folder);
    if (OpenDialog.exec() != QDialog::Accepted || OpenDialog.selectedFiles().isEmpty()) return;
    FOpenDirectory = QFileInfo(OpenDialog.selectedFiles().first()).absolutePath();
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
  btResume.Withdraw();
  Guarded([&] { FPlayer->Stop(); });
}

QString TfmTevrinPlayer::OpenDialogFolder() const {
  if (FPlayer->Opened()) {
    const QFileInfo open(FPlayer->FileName());
    if (open.absoluteDir().exists()) return open.absolutePath();
  }
  return FOpenDirectory;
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

}  // namespace tvr
