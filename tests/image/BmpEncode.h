#pragma once
// Writes BMP files of every layout the player must read, from a QImage, for
// the image and tvrtool tests. Independent of Qt's BMP writer, which knows
// few of these layouts.

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "core/BmpCheck.h"
#include "testkit/BmpLayout.h"

namespace tvr::test {

// The layouts the tests go through: 1, 4, 8-bit (plain, RLE4, RLE8), 16-bit
// 555 and 565, 24 and 32-bit, bottom-up and top-down, all header sizes.
std::vector<TBmpLayout> AllBmpLayouts();

// The image gives the size: of the layout's sides only the sign of Height
// counts (negative: rows stored top-down), and the colour count is the
// image's. Colour-table layouts take an Indexed8 image whose indices fit the
// depth; its colour table becomes the file's. The others take any image.
std::vector<uint8_t> EncodeBmp(const QImage& image, const TBmpLayout& layout);

// The indices of an Indexed8 image as RLE8 or RLE4 data: runs of one index
// where there are three or more, absolute runs between them, an end of line
// after each row and the end of bitmap after the last.
std::vector<uint8_t> EncodeRle(const QImage& indexed, bool four, bool topDown = false);

}  // namespace tvr::test
