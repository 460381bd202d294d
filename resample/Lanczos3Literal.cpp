// SPDX-License-Identifier: GPL-3.0-or-later
// The literal Lanczos-3 resampler that the fast one (Lanczos3Fast.cpp) is tested against.
//
// Precision: every channel sum is a 32-bit float, and every step is made in the x87 80-bit long
// double from the stored float sum, the byte and the float weight, then rounded to float (the
// weights are made the same way, see Lanczos3Weights.cpp). This is what the output is defined by,
// so nothing here may be reordered, fused or "simplified".
#include "resample/Lanczos3Literal.h"
#include "resample/Lanczos3Weights.h"
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintaro {

namespace {

// One destination pixel: the taps of List over the pixels at Base + SourceIndex * Step.
inline void FilterPixel(const TWeightList& list, const std::uint8_t* base, std::ptrdiff_t step,
                        std::uint8_t* out) {
  float blue = 0, green = 0, red = 0;
  for (std::int32_t k = 0; k < list.Count; ++k) {
    const TWeightEntry& entry = list.Entries[static_cast<std::size_t>(k)];
    const std::uint8_t* p = base + entry.SourceIndex * step;
    const long double weight = entry.Weight;
    blue = static_cast<float>(static_cast<long double>(blue) + p[0] * weight);
    green = static_cast<float>(static_cast<long double>(green) + p[1] * weight);
    red = static_cast<float>(static_cast<long double>(red) + p[2] * weight);
  }
  out[0] = ClampToByte(blue);
  out[1] = ClampToByte(green);
  out[2] = ClampToByte(red);
}

// Row by row: the weight lists of the width over every source row, into Intermediate.
void HorizontalPass(HWND window, const TBitmap& source, TBitmap& intermediate) {
  const int dw = intermediate.Width();
  const std::vector<TWeightList> lists =
      BuildWeightLists(dw, source.Width(), AxisScale(source.Width(), dw));
  TResampleProgress& progress = ResampleProgress();
  for (int r = 0; r < source.Height(); ++r) {
    ResampleProgressCheck(window);
    const std::uint8_t* in = source.ScanLine(r);
    std::uint8_t* out = intermediate.ScanLine(r);
    for (int i = 0; i < dw; ++i)
      FilterPixel(lists[static_cast<std::size_t>(i)], in, 3, out + 3 * i);
    ++progress.RowsDone;
  }
}

// Column by column: the weight lists of the height over every column of Intermediate.
void VerticalPass(HWND window, const TBitmap& intermediate, TBitmap& destination) {
  const int sh = intermediate.Height(), dh = destination.Height();
  const std::vector<TWeightList> lists = BuildWeightLists(dh, sh, AxisScale(sh, dh));
  const auto step = static_cast<std::ptrdiff_t>(intermediate.Stride());
  TResampleProgress& progress = ResampleProgress();
  for (int x = 0; x < destination.Width(); ++x) {
    ResampleProgressCheck(window);
    const std::uint8_t* column = intermediate.ScanLine(0) + 3 * x;
    for (int i = 0; i < dh; ++i)
      FilterPixel(lists[static_cast<std::size_t>(i)], column, step,
                  destination.ScanLine(i) + 3 * x);
    ++progress.ColumnsDone;
  }
}

} // namespace

bool Lanczos3ResampleLiteral(HWND window, TBitmap& source, TBitmap& destination) {
  if (const std::optional<bool> result = ResampleWithoutPasses(source, destination))
    return *result;
  try {
    TBitmap intermediate;
    intermediate.SetSize(destination.Width(), source.Height(), 24);
    WidenTo24Bits(source, destination);
    HorizontalPass(window, source, intermediate);
    VerticalPass(window, intermediate, destination);
    return true;
  } catch (...) {
    return false;
  }
}

} // namespace quintaro
