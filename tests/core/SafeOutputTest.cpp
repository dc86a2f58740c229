// The one safe output, in a process of its own: a signal that ends the
// program removes the temporary file (or folder) it held, and the program
// still ends by that signal.

#include "core/SafeOutput.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tvr;
namespace fs = std::filesystem;

namespace {

class SafeOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tvr-safe-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
  }
  void TearDown() override { fs::remove_all(FDir); }
  std::size_t Entries() const { return std::size_t(std::distance(fs::directory_iterator(FDir), {})); }

  fs::path FDir;
};

TEST_F(SafeOutput, ASignalRemovesTheTemporaryFileAndStillEndsTheProgram) {
  struct TRow {
    const char* Name;
    bool Folder;
  };
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const TRow row : {TRow{"a file", false}, TRow{"a folder of files", true}}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", " + row.Name);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (row.Folder) {
          // As frames stages its set: a folder of our naming, files in it.
          const fs::path stage = FDir / ".frames.part-abcdef";
          fs::create_directory(stage);
          const TTempGuard guard(stage.string(), true);
          for (int i = 0; i < 3; ++i) std::ofstream(stage / ("frame-00000" + std::to_string(i) + ".bmp")) << "x";
          ::raise(signal);
        } else {
          TSafeOutput out((FDir / "out.png").string(), TOutputRules{});
          out.Write("half", 4);
          ::raise(signal);
        }
        ::_exit(0);  // not reached: the signal ends the program
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_EQ(Entries(), 0u);
    }
  }
}

TEST_F(SafeOutput, TemporaryNamesAreRecognisedAndNothingElse) {
  EXPECT_EQ(TempNamePattern("out.png"), ".out.png.part-XXXXXX");
  EXPECT_TRUE(IsTempName(".out.png.part-Ab12Cd"));
  EXPECT_TRUE(IsTempName(".frames.part-000000"));
  EXPECT_FALSE(IsTempName("out.png.part-Ab12Cd"));
  EXPECT_FALSE(IsTempName(".out.png.part-Ab12C"));
  EXPECT_FALSE(IsTempName(".out.png.part-Ab12C!"));
  EXPECT_FALSE(IsTempName(".part-Ab12Cd"));
}

}  // namespace
