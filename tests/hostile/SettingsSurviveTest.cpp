// The settings file survives a program killed while saving it, a
// directory the player may not write to, and a settings file that is no
// plain file (a link planted in its place, a pipe).

#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "core/TvrWriter.h"
#include "ini/IniText.h"
#include "testkit/BmpBuild.h"
#include "util/TvrUtils.h"

using namespace tvr;
namespace fs = std::filesystem;

namespace {

const QString kSection = QStringLiteral("Window");
const QString kState = QStringLiteral("WindowState");
const QString kToolBar = QStringLiteral("Show ToolBar");

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (fs::temp_directory_path() / "tvr-settings-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    FPath = pattern;
  }
  ~TTempDir() {
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(FPath);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

// What the window writes at close, over and over, with changing values. Says
// so on ready once the first save is done, so that kills land among saves.
[[noreturn]] void SaveForever(const QString& file, int ready) {
  for (int i = 0;; ++i) {
    WriteIniInteger(file, kSection, kState, i % 3);
    WriteIniInteger(file, kSection, kToolBar, (i / 3) % 2);
    if (i == 0 && (write(ready, "r", 1) != 1 || close(ready) != 0)) _exit(91);
  }
}

// As an unprivileged user, since root writes whatever the mode says.
void BecomeNobody() {
  if (getuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0) {
    std::perror("dropping privileges");
    _exit(90);
  }
}

// The whole program in a child: start on the recording, play it to its end,
// close the window. Prints "played" when the playback ended.
[[noreturn]] void PlayAndClose(const QString& iniFile, const QString& recording, TRevision revision = TRevision::R4,
                               bool asNobody = true) {
  if (asNobody) BecomeNobody();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "tevrin-player";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  int status = 0;
  {
    TfmTevrinPlayer window(revision, iniFile, QStringList{recording});
    fmTevrinPlayer = &window;
    QObject::connect(&window.Player(), &TTvrPlayer::PlaybackEnded, &window, [&] {
      std::printf("played\n");
      std::fflush(stdout);
      window.close();
    });
    // A guard, not a measurement: a player that never ends fails the test.
    QTimer::singleShot(60000, &app, [] { _exit(80); });
    window.show();
    status = QApplication::exec();
    fmTevrinPlayer = nullptr;
  }
  std::fflush(nullptr);
  _exit(status);
}

void WriteShortRecording(const fs::path& recording) {
  TTvrWriter w;
  const std::vector<uint8_t> key = test::MakePatternBmp({.Name = "key", .Width = 8, .Height = 4, .BitCount = 24});
  w.AddKeyFrame(key, 20);
  w.AddVoice(std::vector<uint8_t>(65 * 2, 0), 20);
  w.AddDeltaFrame(key, test::MakePatternBmp({.Name = "key", .Width = 8, .Height = 4, .BitCount = 24}, 1), 20);
  w.SaveToFile(recording.string());
}

// Runs PlayAndClose in a child; returns what it printed, and its status.
std::string PlayInChild(const fs::path& ini, const fs::path& recording, TRevision revision, bool asNobody,
                        int& status) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    PlayAndClose(QString::fromStdString(ini.string()), QString::fromStdString(recording.string()), revision, asNobody);
  }
  close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  close(out[0]);
  waitpid(pid, &status, 0);
  return said;
}

}  // namespace

TEST(SettingsSurvive, KilledWhileSavingLeavesTheOldOrTheNewFile) {
  const TTempDir dir;
  const fs::path path = dir.Path() / "Zizor.ini";
  const QString file = QString::fromStdString(path.string());
  WriteIniInteger(file, kSection, kState, 0);
  WriteIniInteger(file, kSection, kToolBar, 1);

  // Every file a completed write can leave.
  std::set<std::string> whole;
  const std::string first = Slurp(path);
  for (int state = 0; state < 3; ++state) {
    for (int toolbar = 0; toolbar < 2; ++toolbar) {
      whole.insert(SetIniValue(SetIniValue(first, "Window", "WindowState", std::to_string(state)), "Window",
                               "Show ToolBar", std::to_string(toolbar)));
    }
  }

  // Each save ends with a sync to disk, which takes most of its time, so a
  // kill a few milliseconds after the first save mostly lands inside one.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      SaveForever(file, ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string text = Slurp(path);
    ASSERT_EQ(whole.count(text), 1u) << "after kill " << round << ":\n" << text;
    const int32_t state = ReadIniInteger(file, kSection, kState, -1);
    const int32_t toolbar = ReadIniInteger(file, kSection, kToolBar, -1);
    EXPECT_TRUE(state >= 0 && state <= 2) << state;
    EXPECT_TRUE(toolbar == 0 || toolbar == 1) << toolbar;
    // A save killed mid-way may leave its temporary file beside the settings
    // file (nothing runs at SIGKILL to remove it), but never anything else.
    for (const std::string& name : Listing(dir.Path())) {
      EXPECT_TRUE(name == "Zizor.ini" || name.rfind(".Zizor.ini.part-", 0) == 0) << name;
    }
  }
}

TEST(SettingsSurvive, ReadOnlyDirectoryPlaysClosesAndLeavesTheFileAlone) {
  const TTempDir dir;
  const fs::path ini = dir.Path() / "Zizor.ini";
  const fs::path recording = dir.Path() / "short.tvr";
  {
    std::ofstream(ini, std::ios::binary) << "[Window]\r\nWindowState=2\r\nShow ToolBar=0\r\n";
    TTvrWriter w;
    const std::vector<uint8_t> key = test::MakePatternBmp({.Name = "key", .Width = 8, .Height = 4, .BitCount = 24});
    w.AddKeyFrame(key, 20);
    w.AddVoice(std::vector<uint8_t>(65 * 2, 0), 20);
    w.AddDeltaFrame(key, test::MakePatternBmp({.Name = "key", .Width = 8, .Height = 4, .BitCount = 24}, 1), 20);
    w.SaveToFile(recording.string());
  }
  const std::string before = Slurp(ini);
  const auto listing = Listing(dir.Path());
  fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(recording, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    PlayAndClose(QString::fromStdString(ini.string()), QString::fromStdString(recording.string()));
  }
  close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_NE(said.find("played\n"), std::string::npos) << said;
  EXPECT_NE(said.find("settings not saved"), std::string::npos) << said;
  EXPECT_EQ(Slurp(ini), before);
  EXPECT_EQ(Listing(dir.Path()), listing);
}

// A settings file that is no plain file is neither followed nor waited on:
// both revisions start, play, close, say the settings were not saved, and
// leave the link, what it points to and the pipe as they were.
TEST(SettingsSurvive, ALinkOrAPipeInPlaceOfTheSettingsFileIsLeftAlone) {
  struct TRow {
    const char* Name;
    std::function<void(const fs::path& ini, const fs::path& dir)> Make;
    const char* Says;
  };
  const std::vector<TRow> rows = {
      {"a link to a settings file",
       [](const fs::path& ini, const fs::path& dir) {
         std::ofstream(dir / "elsewhere.ini", std::ios::binary) << "[Window]\r\nWindowState=2\r\n";
         fs::create_symlink(dir / "elsewhere.ini", ini);
       },
       "it is a symbolic link"},
      {"a link to nowhere", [](const fs::path& ini, const fs::path& dir) { fs::create_symlink(dir / "none.ini", ini); },
       "it is a symbolic link"},
      {"a pipe", [](const fs::path& ini, const fs::path&) { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); },
       "it is a pipe (FIFO)"},
  };
  for (const TRevision revision : {TRevision::R4, TRevision::R3}) {
    for (const TRow& row : rows) {
      SCOPED_TRACE(std::string(row.Name) + (revision == TRevision::R4 ? " (R4)" : " (R3)"));
      const TTempDir dir;
      const fs::path ini = dir.Path() / "Zizor.ini";
      const fs::path recording = dir.Path() / "short.tvr";
      WriteShortRecording(recording);
      row.Make(ini, dir.Path());
      const auto listing = Listing(dir.Path());
      const std::string elsewhere = Slurp(dir.Path() / "elsewhere.ini");
      const fs::file_status before = fs::symlink_status(ini);

      int status = -1;
      const std::string said = PlayInChild(ini, recording, revision, false, status);
      ASSERT_TRUE(WIFEXITED(status)) << said;
      EXPECT_EQ(WEXITSTATUS(status), 0) << said;
      EXPECT_NE(said.find("played\n"), std::string::npos) << said;
      EXPECT_NE(said.find("settings not saved"), std::string::npos) << said;
      EXPECT_NE(said.find(row.Says), std::string::npos) << said;
      EXPECT_EQ(fs::symlink_status(ini).type(), before.type());
      EXPECT_EQ(Slurp(dir.Path() / "elsewhere.ini"), elsewhere);
      EXPECT_FALSE(fs::exists(dir.Path() / "none.ini"));
      EXPECT_EQ(Listing(dir.Path()), listing);
    }
  }
}
