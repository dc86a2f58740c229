#include "pixels/AreaScale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tvr {
namespace {

// Weights in 1/4096: a source pixel's share of the result pixel it falls in.
constexpr int kWeightBits = 12;
constexpr uint32_t kWeightOne = 1u << kWeightBits;

// For each result pixel along one side, the source pixels it covers and the
// weight of each.
struct TTaps {
  std::vector<int> First;     // first source pixel of result pixel i
  std::vector<int> Count;     // how many
  std::vector<size_t> Start;  // where its weights start in Weights
  std::vector<uint32_t> Weights;
};

TTaps AxisTaps(int source, int result) {
  TTaps taps;
  taps.First.reserve(size_t(result));
  taps.Count.reserve(size_t(result));
  taps.Start.reserve(size_t(result));
  // In units of 1/result of a source pixel, result pixel i covers
  // [i * source, (i + 1) * source) and source pixel j [j * result, (j + 1) * result).
  const int64_t src = source, dst = result;
  for (int64_t i = 0; i < dst; ++i) {
    const int64_t begin = i * src, end = (i + 1) * src;
    const int64_t first = begin / dst, last = (end - 1) / dst;
    const size_t start = taps.Weights.size();
    uint32_t sum = 0;
    size_t largest = start;
    for (int64_t j = first; j <= last; ++j) {
      const int64_t overlap = std::min(end, (j + 1) * dst) - std::max(begin, j * dst);
      const auto weight = static_cast<uint32_t>((overlap * kWeightOne + src / 2) / src);
      taps.Weights.push_back(weight);
      sum += weight;
      if (weight > taps.Weights[largest]) largest = taps.Weights.size() - 1;
    }
    // Rounding may leave the weights a little off their whole: the largest
    // takes the difference, so a plain colour stays exactly itself.
    taps.Weights[largest] += kWeightOne - sum;
    taps.First.push_back(static_cast<int>(first));
    taps.Count.push_back(static_cast<int>(last - first + 1));
    taps.Start.push_back(start);
  }
  return taps;
}

uint32_t Premultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | channel((argb >> 16) & 0xff) << 16 | channel((argb >> 8) & 0xff) << 8 | channel(argb & 0xff);
}

uint32_t Unpremultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 0) return 0;
  auto channel = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return a << 24 | channel((argb >> 16) & 0xff) << 16 | channel((argb >> 8) & 0xff) << 8 | channel(argb & 0xff);
}

}  // namespace

TSize FitInSquare(TSize source, int box) {
  if (source.Width <= 0 || source.Height <= 0 || box <= 0) return {};
  const int64_t widthAtFullHeight = int64_t(box) * source.Width / source.Height;
  if (widthAtFullHeight <= box) return {std::max<int>(1, static_cast<int>(widthAtFullHeight)), box};
  return {box, std::max<int>(1, static_cast<int>(int64_t(box) * source.Height / source.Width))};
}

TPixels ScaleByArea(TSize source, bool alpha, const TRowSource& rows, TSize size) {
  TPixels out;
  out.Width = size.Width;
  out.Height = size.Height;
  out.Alpha = alpha;
  if (source.Width <= 0 || source.Height <= 0 || size.Width <= 0 || size.Height <= 0) return TPixels{};
  out.Argb.resize(size_t(size.Width) * size_t(size.Height));
  if (size == source) {
    for (int y = 0; y < size.Height; ++y) rows(y, out.Argb.data() + size_t(y) * size_t(size.Width));
    return out;
  }

  const TTaps across = AxisTaps(source.Width, size.Width);
  const TTaps down = AxisTaps(source.Height, size.Height);
  const size_t channels = size_t(source.Width) * 4;
  std::vector<uint32_t> row(size_t(source.Width));
  int rowHeld = -1;  // the source row in row
  // The channels are summed byte by byte in memory order, whatever it is:
  // each is put back where it came from.
  std::vector<uint32_t> column(channels);  // a result row's source rows, summed down
  std::vector<uint16_t> scaled(channels);  // those sums as value * 256
  for (int y = 0; y < size.Height; ++y) {
    std::fill(column.begin(), column.end(), 0);
    for (int k = 0; k < down.Count[size_t(y)]; ++k) {
      const int sourceRow = down.First[size_t(y)] + k;
      if (sourceRow != rowHeld) {
        rows(sourceRow, row.data());
        if (alpha) std::transform(row.begin(), row.end(), row.begin(), Premultiplied);
        rowHeld = sourceRow;
      }
      const uint32_t weight = down.Weights[down.Start[size_t(y)] + size_t(k)];
      const auto* bytes = reinterpret_cast<const uint8_t*>(row.data());
      for (size_t i = 0; i < channels; ++i) column[i] += weight * bytes[i];
    }
    // Sums of at most 255 << 12 keep 8 bits of fraction in 16 bits.
    for (size_t i = 0; i < channels; ++i) scaled[i] = static_cast<uint16_t>((column[i] + 8) >> 4);
    uint32_t* target = out.Argb.data() + size_t(y) * size_t(size.Width);
    for (int x = 0; x < size.Width; ++x) {
      uint32_t sums[4] = {0, 0, 0, 0};
      const uint32_t* weights = across.Weights.data() + across.Start[size_t(x)];
      const uint16_t* from = scaled.data() + size_t(across.First[size_t(x)]) * 4;
      for (int k = 0; k < across.Count[size_t(x)]; ++k, from += 4) {
        for (int c = 0; c < 4; ++c) sums[c] += weights[k] * from[c];
      }
      uint8_t bytes[4];
      for (int c = 0; c < 4; ++c) bytes[c] = static_cast<uint8_t>((sums[c] + (1u << 19)) >> 20);
      std::memcpy(&target[x], bytes, 4);
    }
    if (alpha) std::transform(target, target + size.Width, target, Unpremultiplied);
  }
  return out;
}

}  // namespace tvr
