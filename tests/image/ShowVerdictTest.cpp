// The verdict tvrtool's judge gives without making the picture
// (BmpShowError, core) is the display loader's, word for word: every layout,
// cut at many lengths, with and without the cut known, and with every header
// byte set to values that break it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BmpCheck.h"
#include "image/BmpEncode.h"
#include "image/BmpImage.h"
#include "image/TestImages.h"

using namespace tvr;
using namespace tvr::test;

namespace {

std::string LoaderVerdict(const std::vector<uint8_t>& bytes, size_t size, bool cutShort) {
  try {
    LoadBmpImage(bytes.data(), size, cutShort);
    return {};
  } catch (const EBmpError& e) {
    return e.what();
  }
}

class ShowVerdict : public ::testing::TestWithParam<TBmpLayout> {};

TEST_P(ShowVerdict, IsTheDisplayLoadersForWholeCutAndBrokenImages) {
  const TBmpLayout& layout = GetParam();
  const int colours = layout.BitCount == 1 ? 2 : layout.BitCount == 4 ? 13 : 200;
  const QImage source = layout.BitCount <= 8 ? IndexedPicture(21, 7, colours) : RgbPicture(21, 7);
  const std::vector<uint8_t> whole = EncodeBmp(source, layout);
  int refused = 0, cases = 0;
  auto compare = [&](const std::vector<uint8_t>& bytes, size_t size, const std::string& what) {
    for (const bool cutShort : {false, true}) {
      // A cut image is padded to what its headers claim before it is judged:
      // gigabytes for a broken pixel offset, to no purpose here.
      const TBmpCheck check = CheckBmpHeaders(bytes.data(), size, TPixelData::MayEndEarly);
      if (cutShort && check.Ok() && check.Info.PixelOffset + check.Info.PixelBytes > (int64_t(1) << 24)) continue;
      const std::string expected = LoaderVerdict(bytes, size, cutShort);
      EXPECT_EQ(BmpShowError(bytes.data(), size, cutShort), expected)
          << what << ", " << size << " bytes" << (cutShort ? ", cut known" : "");
      refused += !expected.empty();
      ++cases;
    }
  };
  for (size_t size = 1; size <= whole.size(); size += size < 80 ? 1 : 13) compare(whole, size, "cut");
  compare(whole, whole.size(), "whole");
  for (size_t at = 0; at < std::min<size_t>(whole.size(), 70); ++at) {
    for (const uint8_t value : {0x00, 0x01, 0x07, 0x80, 0xff}) {
      std::vector<uint8_t> broken = whole;
      broken[at] = value;
      compare(broken, broken.size(), "byte " + std::to_string(at) + " set to " + std::to_string(value));
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, cases) << "some are shown";
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShowVerdict, ::testing::ValuesIn(AllBmpLayouts()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
