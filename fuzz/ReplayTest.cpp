// Runs a fuzz target's entry point over its seed corpus and over every kept
// reproducer, so past faults stay fixed in every build, sanitized or not.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// Where the target's inputs are: defined beside each replay test by the build.
namespace tvr::fuzz {
extern const char* const kSeedDir;
extern const char* const kReproducerDir;
}  // namespace tvr::fuzz

namespace {

std::vector<std::filesystem::path> InputsUnder(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void RunAll(const std::vector<std::filesystem::path>& files) {
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
}

class FuzzReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (LLVMFuzzerInitialize) {
      int argc = 0;
      char** argv = nullptr;
      LLVMFuzzerInitialize(&argc, &argv);
    }
  }
};

}  // namespace

TEST_F(FuzzReplay, SeedCorpus) {
  const auto files = InputsUnder(tvr::fuzz::kSeedDir);
  EXPECT_FALSE(files.empty()) << "no seeds in " << tvr::fuzz::kSeedDir;
  RunAll(files);
}

TEST_F(FuzzReplay, KeptReproducers) { RunAll(InputsUnder(tvr::fuzz::kReproducerDir)); }
