#pragma once
// Comparing pictures the way a viewer sees them: size, format, colour table,
// resolution and every pixel (row padding, which nobody sees, left out).

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

namespace tvr::test {

::testing::AssertionResult SamePicture(const QImage& expected, const QImage& actual);

// Every pixel in which after differs from before lies inside changed.
::testing::AssertionResult ChangesWithin(const QImage& before, const QImage& after, const QRect& changed);

}  // namespace tvr::test
