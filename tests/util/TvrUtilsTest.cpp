/*
 * Exercises the settings file functions on real files in a temporary folder, then the program's
 * own path, then the opening of addresses. The settings tests run from a missing file through
 * edits of a large one to writes that must fail: a read answers trouble with the default, a write
 * with an exception. The address test replaces process-wide handlers with a recorder and has to
 * remove them again.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "ini/IniText.h"
#include "util/TvrUtils.h"

using namespace tvr;

namespace {

// A failed open is recorded as a test failure, but the caller goes on with an empty array.
QByteArray ReadAll(const QString& fileName) {
  QFile f(fileName);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fileName.toStdString();
  return f.readAll();
}

// A failed ASSERT leaves only this function, not the calling test. The QFile is flushed and closed
// as it goes out of scope, so the caller can read the bytes back at once.
void WriteAll(const QString& fileName, const QByteArray& bytes) {
  QFile f(fileName);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

class SettingsFile : public ::testing::Test {
 protected:
  QTemporaryDir FDir;
  // Built from FDir, which therefore has to be declared first.
  QString FIni = FDir.filePath("Zizor.ini");
};

TEST_F(SettingsFile, FirstStartReadsDefaultsAndCloseWritesTheTextForm) {
  EXPECT_EQ(ReadIniInteger(FIni, "Window", "WindowState", 0), 0);
  EXPECT_EQ(ReadIniInteger(FIni, "Window", "Show ToolBar", 1), 1);
  EXPECT_FALSE(QFileInfo::exists(FIni));

  WriteIniInteger(FIni, "Window", "WindowState", 2);
  WriteIniInteger(FIni, "Window", "Show ToolBar", 1);
  EXPECT_EQ(ReadAll(FIni), QByteArray("[Window]\nWindowState=2\nShow ToolBar=1\n"));
  EXPECT_EQ(ReadIniInteger(FIni, "window", "windowstate", 0), 2);

  WriteIniInteger(FIni, "Window", "WindowState", 0);
  WriteIniInteger(FIni, "Window", "Show ToolBar", 0);
  EXPECT_EQ(ReadAll(FIni), QByteArray("[Window]\nWindowState=0\nShow ToolBar=0\n"));
  // Hidden files are listed as well, so a temporary file left over from a write would show up.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Zizor.ini"});
}

TEST_F(SettingsFile, UnreadableFilesReadAsDefaults) {
  const QString dirAsFile = FDir.filePath("dir.ini");
  ASSERT_TRUE(QDir().mkpath(dirAsFile));
  const QString huge = FDir.filePath("huge.ini");
  // The text before the filler is 23 bytes long, which puts the file 23 bytes over the limit. The
  // key stands at the very start, so getting 5 and not 2 shows that an oversized file is refused
  // whole, not read up to the limit.
  WriteAll(huge, QByteArray("[Window]\nWindowState=2\n") + QByteArray(kMaxIniFileSize, ';'));
  for (const QString& name : {FDir.filePath("missing.ini"), dirAsFile, huge}) {
    EXPECT_EQ(ReadIniInteger(name, "Window", "WindowState", 5), 5) << name.toStdString();
  }
}

TEST_F(SettingsFile, TenMegabytesAreReadAndEditedKeepingEverythingElse) {
  QByteArray filler;
  // Stops at the first size of 5242880 bytes or more, so two copies stay well under the limit of
  // 16777216.
  for (int i = 0; filler.size() < 5 * 1024 * 1024; ++i) filler += "Key" + QByteArray::number(i) + "=value\n";
  // Two halves: about 10 MB in all.
  const QByteArray before = "[Other]\n" + filler + "[Window]\nWindowState=1\n" + "[Tail]\n" + filler;
  WriteAll(FIni, before);

  EXPECT_EQ(ReadIniInteger(FIni, "Window", "WindowState", 0), 1);
  WriteIniInteger(FIni, "Window", "WindowState", 2);
  QByteArray expected = before;
  // QByteArray::replace changes every occurrence, but the filler holds only Key lines, so exactly
  // one line differs.
  expected.replace("WindowState=1", "WindowState=2");
  EXPECT_EQ(ReadAll(FIni), expected);
}

TEST_F(SettingsFile, FailedWritesThrowAndLeaveFilesAlone) {
  const QString dirAsFile = FDir.filePath("dir.ini");
  ASSERT_TRUE(QDir().mkpath(dirAsFile));
  const QString huge = FDir.filePath("huge.ini");
  const QByteArray hugeBytes = QByteArray(kMaxIniFileSize + 1, ';');
  WriteAll(huge, hugeBytes);
  // The last reason spells the limit out as a number, so a change of kMaxIniFileSize needs this
  // text changed too.
  const struct {
    QString name;
    const char* reason;
  } cases[] = {
      {FDir.filePath("no/such/dir/Zizor.ini"), ""},
      {dirAsFile, "the existing file cannot be read"},
      {huge, "the existing file cannot be read (the file is larger than 16777216 bytes)"},
  };
  for (const auto& c : cases) {
    try {
      WriteIniInteger(c.name, "Window", "WindowState", 2);
      // Does not end the test, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.name.toStdString();
    } catch (const EIniWriteError& e) {
      const std::string prefix = "Cannot write settings file \"" + c.name.toStdString() + "\": ";
      EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // A write into a missing folder must not create any part of the path.
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath("no")));
  EXPECT_TRUE(QFileInfo(dirAsFile).isDir());
  EXPECT_EQ(ReadAll(huge), hugeBytes);
}

TEST(AppPath, IsTheDirectoryOfThisProgram) {
  // canonicalPath resolves symbolic links and gives no trailing slash; AppPath must end in one,
  // since file names are appended to it directly.
  const QString expected = QDir(TVR_BINARY_DIR "/tests/util").canonicalPath() + "/";
  EXPECT_EQ(AppPath(), expected);
}

// Stands in for the desktop's default handlers.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  // Has to stay a slot of this name: QDesktopServices looks it up by the string "Open" at run
  // time, so the compiler would not notice a mismatch.
  void Open(const QUrl& url) { Urls.append(url); }
};

TEST(ShellOpen, HandsTheAddressToTheDefaultHandler) {
  TUrlCatcher catcher;
  // The handlers hold a pointer to a local object, so they must be unset before it goes out of
  // scope. The checks in between are EXPECTs, which lets a failing test still reach that step.
  for (const char* scheme : {"https", "file"}) QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
  const struct {
    QString fileName;
    QString directory;
    QUrl expected;
  } cases[] = {
      {"https://example.org/tevrin?x=1", "", QUrl("https://example.org/tevrin?x=1")},
      {"/opt/tevrin/README.md", "", QUrl("file:///opt/tevrin/README.md")},
      {"README.md", "/opt/tevrin", QUrl("file:///opt/tevrin/README.md")},
  };
  for (const auto& c : cases) {
    catcher.Urls.clear();
    // The directory matters for the relative name: README.md in /opt/tevrin must give the same
    // address as the absolute path.
    EXPECT_TRUE(ShellOpen(c.fileName, "", c.directory));
    EXPECT_EQ(catcher.Urls, QList<QUrl>{c.expected}) << c.fileName.toStdString();
  }
  catcher.Urls.clear();
  EXPECT_FALSE(ShellOpen("", "", ""));
  EXPECT_TRUE(catcher.Urls.isEmpty());
  for (const char* scheme : {"https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
}

}  // namespace

#include "TvrUtilsTest.moc"
