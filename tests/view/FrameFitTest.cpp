#include "view/FrameFit.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tvr {
namespace {

struct TFitCase {
  const char* Name;
  int W, H, BW, BH;
  QRect Expected;
};
void PrintTo(const TFitCase& c, std::ostream* os) { *os << c.Name; }

// The last rows guard against division by zero: a minimised view, and images
// of zero width or height.
const TFitCase kFitCases[] = {
    {"shrunk_wider_view", 792, 525, 1024, 768, QRect(46, 1, 700, 525)},
    {"shrunk_taller_view", 400, 400, 800, 600, QRect(0, 50, 400, 300)},
    {"natural_size_centred", 792, 525, 640, 480, QRect(76, 23, 640, 480)},
    {"empty_image_at_centre", 792, 525, 0, 0, QRect(396, 263, 0, 0)},
    {"zero_height_view", 792, 0, 1024, 768, QRect(396, 0, 0, 0)},
    {"zero_width_view", 0, 525, 1024, 768, QRect(0, 263, 0, 0)},
    {"zero_size_view", 0, 0, 1024, 768, QRect(0, 0, 0, 0)},
    {"image_of_zero_height", 100, 100, 200, 0, QRect(0, 50, 100, 0)},
    {"image_of_zero_width", 100, 100, 0, 200, QRect(50, 0, 0, 100)},
};

class FrameResizeTest : public ::testing::TestWithParam<TFitCase> {};

TEST_P(FrameResizeTest, PlacesPicture) {
  const TFitCase& c = GetParam();
  EXPECT_EQ(FrameResize(c.W, c.H, c.BW, c.BH), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameResizeTest, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Asked to enlarge: a smaller picture fills the view, proportions kept; a
// larger one is shrunk exactly as without; the guards hold the same.
const TFitCase kFillCases[] = {
    {"enlarged_wider_view", 792, 525, 320, 240, QRect(46, 1, 700, 525)},
    {"enlarged_taller_view", 400, 400, 200, 150, QRect(0, 50, 400, 300)},
    {"enlarged_exactly", 640, 480, 320, 240, QRect(0, 0, 640, 480)},
    {"shrunk_as_ever", 792, 525, 1024, 768, QRect(46, 1, 700, 525)},
    {"same_size", 640, 480, 640, 480, QRect(0, 0, 640, 480)},
    {"empty_image_at_centre", 792, 525, 0, 0, QRect(396, 263, 0, 0)},
    {"zero_size_view", 0, 0, 320, 240, QRect(0, 0, 0, 0)},
};

class FrameFillTest : public ::testing::TestWithParam<TFitCase> {};

TEST_P(FrameFillTest, PlacesPicture) {
  const TFitCase& c = GetParam();
  EXPECT_EQ(FrameFill(c.W, c.H, c.BW, c.BH), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameFillTest, ::testing::ValuesIn(kFillCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tvr
