// Where the player keeps its settings and finds its README, on real folders:
// a build tree, a read-only folder, an installed prefix.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>
#include <unistd.h>

#include "util/ProgramPlaces.h"
#include "util/TvrUtils.h"

using namespace tvr;

namespace {

// Sets or clears an environment variable for one test and puts it back.
class TEnvironment {
 public:
  // The pointer is kept, not the text, so the name must outlive the object; the tests pass
  // literals. A value of nullopt clears the variable.
  TEnvironment(const char* name, std::optional<QByteArray> value) : FName(name) {
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so this
    // check is what lets the destructor tell them apart.
    if (qEnvironmentVariableIsSet(name)) FOld = qgetenv(name);
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  // Objects for the same variable must end in the reverse order of their making, as scoped locals
  // do, or a stale value would be left behind.
  ~TEnvironment() {
    if (FOld) {
      qputenv(FName, *FOld);
    } else {
      qunsetenv(FName);
    }
  }
  // A copy would restore the variable a second time, perhaps over a value set since.
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

 private:
  const char* FName;
  std::optional<QByteArray> FOld;
};

// Gives each test its own temporary tree and points HOME into it, so that the ~/.config fallback
// lands there. XDG_CONFIG_HOME is left alone here; a test whose result depends on it sets or
// clears it itself.
class ProgramPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    ASSERT_TRUE(QDir().mkpath(Home()));
  }
  // Runs after tests that made no locked folder too; setPermissions then just fails, and its
  // result is not checked.
  void TearDown() override {
    // A folder made read-only must be writable again for QTemporaryDir.
    QFile::setPermissions(FDir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QString Home() const { return FDir.filePath("home"); }

  // A folder the program cannot write to. Root writes through permission
  // bits, so for root a folder of the kernel's, which takes no new files
  // from anyone, stands in.
  QString ReadOnlyFolder() {
    if (geteuid() == 0) return QStringLiteral("/proc/");
    const QString locked = FDir.filePath("locked");
    // EXPECT rather than ASSERT, since the fatal macros cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(QDir().mkpath(locked));
    // The execute bit stays so that the folder can still be entered; only making new entries in it
    // fails.
    EXPECT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    return locked + '/';
  }

  // Must stay declared before FHome: Home() needs this folder's path, and on the way out HOME is
  // put back before the folder is deleted.
  QTemporaryDir FDir;
  TEnvironment FHome{"HOME", Home().toLocal8Bit()};
};

TEST_F(ProgramPlaces, AWritableFolderKeepsTheSettingsBesideTheProgram) {
  const QString program = FDir.filePath("portable") + '/';
  ASSERT_TRUE(QDir().mkpath(program));
  // This folder is named but not made, so the last check can show that choosing the path did not
  // create it.
  const TEnvironment config("XDG_CONFIG_HOME", FDir.filePath("config").toLocal8Bit());
  EXPECT_EQ(SettingsFilePath(program, "Zizor.ini"), program + "Zizor.ini");
  // The look at whether the folder takes files leaves nothing behind.
  EXPECT_TRUE(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath("config")));
}

// Passes only while the folder of the test binary is writable and not laid out like an installed
// program.
TEST_F(ProgramPlaces, TheBuildTreeKeepsTheSettingsBesideTheProgram) {
  EXPECT_EQ(SettingsFilePath(AppPath(), "Zizor.ini"), AppPath() + "Zizor.ini");
}

TEST_F(ProgramPlaces, AReadOnlyFolderSendsTheSettingsToXdgConfigHome) {
  const TEnvironment config("XDG_CONFIG_HOME", FDir.filePath("config").toLocal8Bit());
  EXPECT_EQ(SettingsFilePath(ReadOnlyFolder(), "Zizor.ini"), FDir.filePath("config/tevrin-player/Zizor.ini"));
}

TEST_F(ProgramPlaces, WithoutXdgConfigHomeTheSettingsGoToDotConfig) {
  const TEnvironment config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(SettingsFilePath(ReadOnlyFolder(), "Zizor.ini"), Home() + "/.config/tevrin-player/Zizor.ini");
}

TEST_F(ProgramPlaces, AnEmptyOrRelativeXdgConfigHomeIsPassedOver) {
  for (const QByteArray& value : {QByteArray(""), QByteArray("relative/config")}) {
    // Made inside the loop, so the old value is back before the next one is set.
    const TEnvironment config("XDG_CONFIG_HOME", value);
    EXPECT_EQ(SettingsFilePath(ReadOnlyFolder(), "Zizor.ini"), Home() + "/.config/tevrin-player/Zizor.ini")
        << value.constData();
  }
}

// The portable folder above is writable too and keeps its settings; here share/tevrin-player next
// to bin marks the program as installed, and that outweighs the write permission.
TEST_F(ProgramPlaces, AnInstalledProgramKeepsItsSettingsInXdgConfigHomeEvenWhenBinIsWritable) {
  const QString prefix = FDir.filePath("prefix");
  ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
  ASSERT_TRUE(QDir().mkpath(prefix + "/share/tevrin-player"));
  const TEnvironment config("XDG_CONFIG_HOME", FDir.filePath("config").toLocal8Bit());
  EXPECT_TRUE(IsInstalledProgramDir(prefix + "/bin/"));
  EXPECT_EQ(SettingsFilePath(prefix + "/bin/", "Zizor.ini"), FDir.filePath("config/tevrin-player/Zizor.ini"));
}

TEST_F(ProgramPlaces, TheSettingsFolderIsMadeForTheFirstWriteAndHoldsTheSameText) {
  const TEnvironment config("XDG_CONFIG_HOME", FDir.filePath("config").toLocal8Bit());
  const QString ini = SettingsFilePath(ReadOnlyFolder(), "Zizor.ini");
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath("config")));
  // Has to come before the first write, because WriteIniInteger does not create missing folders
  // but throws.
  ASSERT_TRUE(MakeSettingsFolder(ini));
  WriteIniInteger(ini, "Window", "WindowState", 2);
  WriteIniInteger(ini, "Window", "Show ToolBar", 0);
  QFile file(ini);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("[Window]\nWindowState=2\nShow ToolBar=0\n"));
  EXPECT_EQ(ReadIniInteger(ini, "Window", "WindowState", 0), 2);
}

TEST_F(ProgramPlaces, TheReadmeIsTheInstalledOneOrTheOneBesideTheProgram) {
  const QString prefix = FDir.filePath("prefix");
  ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
  // Neither README exists yet, so the path beside the program is given without a file being there.
  EXPECT_EQ(DocumentationPath(prefix + "/bin/"), prefix + "/bin/README.md");
  ASSERT_TRUE(QDir().mkpath(prefix + "/share/doc/tevrin-player"));
  QFile readme(prefix + "/share/doc/tevrin-player/README.md");
  // Opening for writing creates an empty file, and its presence alone changes the answer.
  ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
  readme.close();
  EXPECT_EQ(DocumentationPath(prefix + "/bin/"), prefix + "/share/doc/tevrin-player/README.md");
}

}  // namespace
