/*
 * Decides from a BMP's bytes whether it can be shown, and collects what reading its pixels takes:
 * sides, masks, colour table, offsets and byte counts. CheckBmpHeaders does the parsing, and its
 * tests run in a fixed order because later reads and sums rely on limits proved by earlier ones.
 * CheckBmp adds a walk over run-length data, which headers cannot vouch for. BmpShowError does the
 * same for a picture that may be cut short, after padding it. Refusals come back as text, and an
 * empty text means the picture passed.
 */
#include "core/BmpCheck.h"

#include <algorithm>
#include <climits>

#include <bit>
#include <cstdio>

#include "core/BmpRle.h"
#include "core/LittleEndian.h"

namespace tvr {
namespace {

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

bool KnownHeaderSize(uint32_t size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Run-length coding is tied to one depth each and bit fields to 16 or 32 bits. The depth itself
// must have been checked before, as BI_RGB is accepted here at any.
bool KnownCompression(int bits, uint32_t compression) {
  switch (compression) {
    case biRgb:
      return true;
    case biRle8:
      return bits == 8;
    case biRle4:
      return bits == 4;
    case biBitfields:
      return bits == 16 || bits == 32;
  }
  return false;
}

// Null for a number it does not know; the caller then prints the number.
const char* CompressionName(uint32_t compression) {
  switch (compression) {
    case biRgb:
      return "BI_RGB";
    case biRle8:
      return "BI_RLE8";
    case biRle4:
      return "BI_RLE4";
    case biBitfields:
      return "BI_BITFIELDS";
  }
  return nullptr;
}

// One run of set bits, at most 8 of them (Qt scales each channel to 8 bits by
// a plain multiplication and turns wider channels black), inside the pixel.
bool UsableMask(uint32_t mask, int bits, bool mayBeZero) {
  if (mask == 0) return mayBeZero;
  // The test for 32 comes first because shifting a 32-bit value by 32 is undefined. At 16 bits a
  // mask of 0x10000 is refused here.
  if (bits < 32 && (mask >> bits) != 0) return false;
  // The mask is not zero here, so the shift is below 32. 0x7e0 becomes 0x3f, and 0x3f & 0x40 is 0:
  // one run of 6 bits, usable. 0x500 becomes 5, and 5 & 6 is 4: a gap, refused.
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0 && std::popcount(run) <= 8;
}

}  // namespace

TBmpCheck CheckBmpHeaders(const uint8_t* data, size_t size, TPixelData pixels) {
  TBmpCheck result;
  TBmpInfo& info = result.Info;
  // Returns a copy of the result, so a refused picture still carries the fields read up to that
  // point.
  auto fail = [&](std::string text) {
    result.Error = "BMP: " + std::move(text);
    return result;
  };
  const auto total = static_cast<int64_t>(size);

  // The 4 bytes after the file header hold the info header's size, so this covers the reads down
  // to HeaderSize.
  if (total < kBmpFileHeaderSize + 4) return fail("too short for a BMP file (" + std::to_string(size) + " bytes)");
  if (data[0] != 'B' || data[1] != 'M') return fail("not a BMP file (no \"BM\" signature)");
  // Kept in 64 bits, so an offset above 2^31 stays positive and the sums below do not wrap.
  const int64_t pixelOffset = ReadLE32(data + 10);
  info.HeaderSize = ReadLE32(data + kBmpFileHeaderSize);
  if (!KnownHeaderSize(info.HeaderSize)) {
    return fail("unsupported info header size " + std::to_string(info.HeaderSize));
  }
  const int64_t headerEnd = kBmpFileHeaderSize + info.HeaderSize;
  // Has to precede every read through h. It also covers masks stored inside the longer headers:
  // those at 40 to 51 need 52 bytes, alpha at 52 to 55 needs 56.
  if (headerEnd > total) {
    return fail("info header cut short (" + std::to_string(total - kBmpFileHeaderSize) + " of " +
                std::to_string(info.HeaderSize) + " bytes)");
  }

  const uint8_t* h = data + kBmpFileHeaderSize;
  int64_t width = 0, height = 0;
  uint32_t planes = 0, colorsUsed = 0;
  if (info.HeaderSize == 12) {  // OS/2 core header: 16-bit unsigned sides, no compression
    width = ReadLE16(h + 4);
    height = ReadLE16(h + 6);
    planes = ReadLE16(h + 8);
    info.BitCount = static_cast<int>(ReadLE16(h + 10));
    info.Compression = biRgb;
  } else {
    width = ReadLESigned32(h + 4);
    height = ReadLESigned32(h + 8);
    planes = ReadLE16(h + 12);
    info.BitCount = static_cast<int>(ReadLE16(h + 14));
    info.Compression = ReadLE32(h + 16);
    // A core header has no such field; its colorsUsed stays 0, which below means a full table.
    colorsUsed = ReadLE32(h + 32);
  }
  const int bits = info.BitCount;

  if (planes != 1) return fail("plane count " + std::to_string(planes) + " (must be 1)");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return fail("unsupported bit depth " + std::to_string(bits));
  }
  const std::string max = std::to_string(kMaxBmpDimension);
  if (width < 1 || width > kMaxBmpDimension) {
    return fail("width " + std::to_string(width) + " out of range (1 to " + max + ")");
  }
  // -2^31 has no positive counterpart; it is refused with the other extremes.
  if (height == 0 || height < -kMaxBmpDimension || height > kMaxBmpDimension) {
    return fail("height " + std::to_string(height) + " out of range (1 to " + max + ", negative for top-down)");
  }
  info.Width = static_cast<int32_t>(width);
  info.TopDown = height < 0;
  // The range test above makes the negation fit. A stored height of -768 gives TopDown and a
  // Height of 768.
  info.Height = static_cast<int32_t>(height < 0 ? -height : height);
  // Two sides within their own limit can still multiply to too many pixels, hence the 64-bit
  // product.
  if (int64_t(info.Width) * info.Height > kMaxBmpPixels) {
    return fail(std::to_string(info.Width) + " x " + std::to_string(info.Height) + " pixels exceed the limit of " +
                std::to_string(kMaxBmpPixels));
  }
  if (!KnownCompression(bits, info.Compression)) {
    const char* name = CompressionName(info.Compression);
    return fail("unsupported compression " + (name ? std::string(name) : std::to_string(info.Compression)) + " at " +
                std::to_string(bits) + " bits");
  }

  // Channel masks: after a 40-byte header, inside the longer ones.
  int64_t tableStart = headerEnd;
  if (info.Compression == biBitfields) {
    const uint8_t* masks = h + 40;
    if (info.HeaderSize == 40) {
      // Here the three masks follow the header and push the colour table back by 12 bytes. In
      // longer headers the same h + 40 lies inside the header, so the table's start does not move.
      tableStart += 12;
      if (tableStart > total) return fail("bit field masks cut short");
    }
    info.RedMask = ReadLE32(masks);
    info.GreenMask = ReadLE32(masks + 4);
    info.BlueMask = ReadLE32(masks + 8);
    // The 40-byte header has no alpha mask; the 56-byte and longer ones do.
    info.AlphaMask = info.HeaderSize >= 56 ? ReadLE32(masks + 12) : 0;
    const uint32_t all[] = {info.RedMask, info.GreenMask, info.BlueMask, info.AlphaMask};
    bool usable = UsableMask(info.RedMask, bits, false) && UsableMask(info.GreenMask, bits, false) &&
                  UsableMask(info.BlueMask, bits, false) && UsableMask(info.AlphaMask, bits, true);
    // No two channels may share a bit: red 0xf800 and green 0x0fe0 both hold 0x0800 and are
    // refused.
    for (int i = 0; i < 4 && usable; ++i) {
      for (int j = i + 1; j < 4; ++j) usable = usable && (all[i] & all[j]) == 0;
    }
    if (!usable) {
      return fail("unusable bit field masks (red " + Hex(info.RedMask) + ", green " + Hex(info.GreenMask) + ", blue " +
                  Hex(info.BlueMask) + ", alpha " + Hex(info.AlphaMask) + ")");
    }
  } else if (bits == 16) {
    // Five bits a channel; the top bit belongs to none of them.
    info.RedMask = 0x7c00, info.GreenMask = 0x03e0, info.BlueMask = 0x001f;
  } else if (bits >= 24) {
    // Pixels are stored blue, green, red, so blue is the low byte of the little-endian value.
    info.RedMask = 0xff0000, info.GreenMask = 0x00ff00, info.BlueMask = 0x0000ff;
  }

  // The colour table; deeper images may carry an optional one, which nobody reads.
  info.PaletteOffset = tableStart;
  info.PaletteEntrySize = info.HeaderSize == 12 ? 3 : 4;
  int64_t tableEnd = tableStart;
  if (bits <= 8) {
    // A count of 0 means every value of the depth, 16 at 4 bits. A stated count may be smaller,
    // and Palette is then shorter than the pixel values can reach.
    const int64_t entries = colorsUsed != 0 ? colorsUsed : int64_t(1) << bits;
    // Comes before the reserve below, so a count of 4294967295 is refused without asking for
    // memory.
    if (entries > kMaxBmpPaletteEntries) {
      return fail("colour table of " + std::to_string(entries) + " entries (at most " +
                  std::to_string(kMaxBmpPaletteEntries) + ")");
    }
    tableEnd = tableStart + entries * info.PaletteEntrySize;
    if (tableEnd > total) {
      return fail("colour table cut short (" + std::to_string(entries) + " entries need " + std::to_string(tableEnd) +
                  " bytes, " + std::to_string(total) + " present)");
    }
    info.Palette.reserve(static_cast<size_t>(entries));
    for (int64_t i = 0; i < entries; ++i) {
      const uint8_t* e = data + tableStart + i * info.PaletteEntrySize;
      // Entries are blue, green, red; they are stored as 0xAARRGGBB at full alpha, and a fourth
      // byte is ignored.
      info.Palette.push_back(0xff000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
    }
  }

  // Qt reads pixels from the offset only when it lies past the table, and
  // from the table's end otherwise; both must agree.
  if (pixelOffset < tableEnd) {
    return fail("pixel data offset " + std::to_string(pixelOffset) + " lies inside the headers (they end at " +
                std::to_string(tableEnd) + ")");
  }
  info.PixelOffset = pixelOffset;
  // The offset may lie past the end of the data, which counts as no pixel bytes rather than a
  // negative number.
  const int64_t present = total > pixelOffset ? total - pixelOffset : 0;
  // The headers do not tell how long run-length data should be, so whatever is present counts as
  // all of it. It therefore never appears cut short here, and RowStride is not worked out.
  if (info.Compression == biRle4 || info.Compression == biRle8) {
    if (present == 0) return fail("run-length data missing");
    info.PixelBytes = info.PresentPixelBytes = present;
    return result;
  }
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 is 4, so the row
  // takes 16 bytes.
  info.RowStride = (int64_t(info.Width) * bits + 31) / 32 * 4;
  info.PixelBytes = info.RowStride * info.Height;
  info.PresentPixelBytes = std::min(present, info.PixelBytes);
  // With MayEndEarly the shortfall is left to PresentPixelBytes, and even a picture without one
  // pixel byte passes.
  if (present < info.PixelBytes && pixels == TPixelData::Whole) {
    return fail(std::to_string(info.Width) + " x " + std::to_string(info.Height) + " pixels at " +
                std::to_string(bits) + " bits need " + std::to_string(info.PixelBytes) + " bytes of pixel data, " +
                std::to_string(present) + " present");
  }
  return result;
}

// Expects an info that passed CheckBmpHeaders. For run-length data the result is an upper bound,
// not the real length: 10 x 2 pixels give 80 + 4 + 2, or 86 bytes after the pixel offset.
int64_t BmpUsableLength(const TBmpInfo& info) {
  if (info.Compression == biRle4 || info.Compression == biRle8) {
    // An encoded run of one pixel is 2 bytes, a move past pixels 4, a row's
    // end 2, the picture's end 2.
    return info.PixelOffset + 4 * int64_t(info.Width) * info.Height + 2 * int64_t(info.Height) + 2;
  }
  return info.PixelOffset + info.RowStride * info.Height;
}

TBmpCheck CheckBmp(const uint8_t* data, size_t size, TPixelData pixels) {
  TBmpCheck result = CheckBmpHeaders(data, size, pixels);
  // MayEndEarly does not soften this part: the walk is not told of it, and its error refuses the
  // picture.
  if (result.Ok() && (result.Info.Compression == biRle4 || result.Info.Compression == biRle8)) {
    std::string error = WalkBmpRle(data, size, result.Info, nullptr);
    if (!error.empty()) result.Error = "BMP: " + error;
  }
  return result;
}

std::string BmpShowError(const uint8_t* data, size_t size, bool cutShort) {
  // No bytes at all is not reported as an error, so an empty answer does not prove there is a
  // picture.
  if (size == 0) return {};
  if (size > size_t(INT_MAX)) return "BMP: " + std::to_string(size) + " bytes is too large for an image";
  const TBmpCheck check = CheckBmpHeaders(data, size, cutShort ? TPixelData::MayEndEarly : TPixelData::Whole);
  if (!check.Ok()) return check.Error;
  const TBmpInfo& info = check.Info;
  if (info.PixelsCutShort()) {
    // The rows that are missing are shown black: the loader reads the image
    // padded with zero bytes.
    std::vector<uint8_t> whole(data, data + size);
    // Also fills any gap when the data ends before the pixel offset. With 2 x 2 pixels at 24 bits
    // and offset 54, rows take 8 bytes and the copy grows to 70.
    whole.resize(static_cast<size_t>(info.PixelOffset + info.PixelBytes), 0);
    // The padded copy has to pass as a whole picture, and its new size meets the INT_MAX limit
    // again.
    return BmpShowError(whole.data(), whole.size(), false);
  }
  if (info.Compression == biRle4 || info.Compression == biRle8) {
    const std::string error = WalkBmpRle(data, size, info, nullptr);
    if (!error.empty()) return "BMP: " + error;
  }
  return {};
}

}  // namespace tvr
