#pragma once
// Comparing pictures the way a viewer sees them: their size and the colour
// of every pixel (formats, colour tables and row padding left out).

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#include "testkit/ReferenceBmp.h"

namespace tvr::test {

// The reference reader's picture against a shown one: size and the colour
// of every pixel (as QImage::pixel gives it), whatever the formats.
::testing::AssertionResult SameColours(const TReferencePicture& expected, const QImage& actual);

// Every pixel in which after differs from before lies inside changed.
::testing::AssertionResult ChangesWithin(const QImage& before, const QImage& after, const QRect& changed);

}  // namespace tvr::test
