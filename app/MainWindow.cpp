#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPalette>
#include <QWindow>
#include <cstdio>
#include <exception>

#include "app/DialogFilter.h"
#include "util/ProgramPlaces.h"
#include "util/TvrUtils.h"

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
    : QWidget(parent),
      FRevision(revision),
      FIniFileName(std::move(iniFileName)),
      FArguments(std::move(arguments)),
      plToolBar(this),
      btOpen(QStringLiteral("파일열기"), &plToolBar, /*flat=*/true),
      btPlay(QStringLiteral("▶"), &plToolBar),
      btPause(QStringLiteral("∥"), &plToolBar),
      btStop(QStringLiteral("■"), &plToolBar),
      cbVisible(QStringLiteral("툴바보이기"), &plToolBar),
      lbURL(&plToolBar),
      frScreen(this),
      StatusBar(this),
      tmClock(this),
      FLayout(this),
      FToolBarLayout(&plToolBar) {
  setObjectName(QStringLiteral("fmTevrinPlayer"));
  setWindowTitle(revision == TRevision::R4 ? QStringLiteral("Tevrin Player ver 0.9 (R4)")
                                           : QStringLiteral("Tevrin Player ver 0.9 (R3)"));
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
  // Right-aligned over the toolbar's full height; the buttons keep their
  // fixed places.
  FToolBarLayout.setContentsMargins(0, 0, 0, 0);
  FToolBarLayout.addStretch();
  FToolBarLayout.addWidget(&lbURL);

  frScreen.setObjectName(QStringLiteral("frScreen"));
  StatusBar.setObjectName(QStringLiteral("StatusBar"));
  StatusBar.setFixedHeight(19);

  FLayout.setContentsMargins(0, 0, 0, 0);
  FLayout.setSpacing(0);
  FLayout.addWidget(&plToolBar);
  FLayout.addWidget(&frScreen, 1);
  FLayout.addWidget(&StatusBar);

  tmClock.setObjectName(QStringLiteral("tmClock"));
  tmClock.setInterval(100);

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
}

void TfmTevrinPlayer::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TfmTevrinPlayer::FormClose() {
  FPlayer->Stop();
  const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
  try {
    // The folder under ~/.config is made only once there is something to keep.
    MakeSettingsFolder(FIniFileName);
    WriteIniInteger(FIniFileName, kSection, kWindowStateKey, state);
    WriteIniInteger(FIniFileName, kSection, kShowToolBarKey, cbVisible.isChecked() ? 1 : 0);
  } catch (const EIniWriteError& e) {
    // Closing matters more than remembering: say why and close anyway.
    std::fprintf(stderr, "%s: settings not saved: %s\n", qPrintable(QApplication::applicationName()), e.what());
  }
}

void TfmTevrinPlayer::tmClockTimer() {
  tmClock.stop();
  if (FArguments.isEmpty()) return;
  Guarded([&] { OpenAndPlay(FArguments.first()); });
}

void TfmTevrinPlayer::OpenAndPlay(const QString& fileName) {
  if (FPlayer->Opened()) FPlayer->Close();
  FPlayer->Open(fileName);
  FPlayer->Play();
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

}  // namespace tvr
