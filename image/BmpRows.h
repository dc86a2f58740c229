#pragma once
// Redoing some rows of a picture from the BMP file it was loaded from, with
// exactly the result LoadBmpImage gives for them. A delta frame that changes
// a typed character then costs a few rows instead of the whole file.

#include <QImage>
#include <cstddef>
#include <cstdint>

#include "core/BmpCheck.h"

namespace tvr {

// Whether single rows of the file can be redone: every uncompressed layout can;
// run-length data can only be read whole.
bool RowsConvertible(const TBmpInfo& info);

// Redoes picture rows [first, last) (counted from the top) from bytes, a file
// whose headers are those of info and of the file picture was loaded from.
// 1, 4, 8, 24 and 32-bit BI_RGB rows and bit-field rows are converted here;
// others go through LoadBmpImage on a file made of just those rows. Returns
// false when that cannot be done, and the caller loads the whole file.
bool ConvertBmpRows(QImage& picture, const uint8_t* bytes, size_t size, const TBmpInfo& info, int first, int last);

// The whole picture of a file whose every pixel is present, when its rows are
// ones ConvertBmpRows turns itself into true colour (24 and 32-bit BI_RGB
// without alpha, bit fields): exactly what LoadBmpImage gives, without
// going through Qt's image reader. A null image for other layouts.
QImage LoadBmpRows(const uint8_t* bytes, size_t size, const TBmpInfo& info);

}  // namespace tvr
