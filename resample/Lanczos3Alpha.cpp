// SPDX-License-Identifier: GPL-3.0-or-later
// The four-channel Lanczos-3 resampler with premultiplied alpha (the arithmetic is defined in
// Lanczos3Alpha.h). The same weight lists, kernels and pass order as the three-channel fast
// resampler: the horizontal pass gathers bands of rows transposed, so that a destination column's
// taps read consecutive lanes (every row and channel of the band); the vertical pass runs in
// strips of columns, row by row.
#include "resample/Lanczos3Alpha.h"
#include "platform/Stop.h"
#include "resample/FastWork.h"
#include "resample/Lanczos3Weights.h"
#include "resample/Simd.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quintaro {

namespace {

// Rows of a band of the horizontal pass; its lanes (4 a row) are a whole number of blocks of
// every kernel.
constexpr std::size_t BandRows = 16;
constexpr std::size_t BandPitch = 4 * BandRows; // floats per band column
// Pixels of a strip of the vertical pass: the intermediate rows under one destination row (about
// 20 for a photo) stay in the first-level cache at 1 kB each.
constexpr std::size_t StripPixels = 64;
// Destination columns of the horizontal pass filtered before they are scattered: 8 kB of sums.
constexpr std::size_t OutColumns = 32;
// Floats a kernel may read past the lanes it filters.
constexpr std::size_t ReadPast = 64;

// The taps of one axis as the kernels read them: list I is Taps[Start[I]] up to Taps[Start[I+1]].
struct TAlphaAxis {
  TFlatWeightLists Lists;
  std::vector<TTap> Taps;
  std::vector<double> Sums; // of each list's weights
  // What the taps were made for: a picture of the same size as the last one reuses them.
  struct TKey {
    int N = -1, SourceSide = 0;
    std::size_t Pitch = 0;
    bool operator==(const TKey&) const = default;
  } Prepared;
  std::int32_t Count(std::size_t i) const {
    return static_cast<std::int32_t>(Lists.Start[i + 1] - Lists.Start[i]);
  }
  const TTap* List(std::size_t i) const { return Taps.data() + Lists.Start[i]; }
};

// The weight lists of N positions over a source side, their source rows Pitch floats apart.
void PrepareAxis(TAlphaAxis& axis, int n, int sourceSide, std::size_t pitch) {
  const TAlphaAxis::TKey key{n, sourceSide, pitch};
  if (key == axis.Prepared)
    return;
  axis.Prepared = {};
  BuildWeightLists(n, sourceSide, AxisScale(sourceSide, n), axis.Lists);
  const std::vector<TWeightEntry>& entries = axis.Lists.Entries;
  axis.Taps.resize(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k)
    axis.Taps[k] = {
        static_cast<std::ptrdiff_t>(static_cast<std::size_t>(entries[k].SourceIndex) * pitch),
        entries[k].Weight};
  axis.Sums.assign(static_cast<std::size_t>(n), 0.0);
  for (std::size_t i = 0; i < axis.Sums.size(); ++i)
    for (std::size_t k = axis.Lists.Start[i]; k < axis.Lists.Start[i + 1]; ++k)
      axis.Sums[i] += entries[k].Weight;
  axis.Prepared = key;
}

struct TAlphaWorkspace {
  TWorkBuffer Intermediate, Band, BandOut, Row;
  TAlphaAxis Horizontal, Vertical;
};
thread_local TAlphaWorkspace Work;
// Set while a resampling uses Work: one started from a message handled meanwhile on this thread
// works in memory of its own.
thread_local bool WorkBusy = false;

class TWorkspaceInUse {
public:
  TWorkspaceInUse() : FWas(WorkBusy) {
    if (FWas)
      FOwn = std::make_unique<TAlphaWorkspace>();
    WorkBusy = true;
  }
  ~TWorkspaceInUse() { WorkBusy = FWas; }
  TWorkspaceInUse(const TWorkspaceInUse&) = delete;
  TWorkspaceInUse& operator=(const TWorkspaceInUse&) = delete;
  TAlphaWorkspace& Get() { return FOwn ? *FOwn : Work; }

private:
  bool FWas;
  std::unique_ptr<TAlphaWorkspace> FOwn;
};

// Floats of one intermediate row: four a pixel and room for a kernel's reading past the last.
std::size_t IntermediatePitch(std::size_t dw) {
  return (4 * dw + ReadPast + 15) / 16 * 16;
}

// What both passes work with.
struct TPasses {
  const TSimdKernel& Kernel;
  int Sw, Sh, Dw, Dh;
  std::size_t Pitch; // floats per intermediate row
  const TAlphaAxis& Horizontal;
  const TAlphaAxis& Vertical;
  float* Intermediate;
  float* Band;
  float* BandOut;
  float* Row;
};

// Prepares the taps of both axes and takes every buffer before the first message, so that a
// failure posts nothing.
TPasses TakeWorkingMemory(TAlphaWorkspace& work, const TSimdKernel& kernel, int sw, int sh, int dw,
                          int dh) {
  const std::size_t pitch = IntermediatePitch(static_cast<std::size_t>(dw));
  PrepareAxis(work.Horizontal, dw, sw, BandPitch);
  PrepareAxis(work.Vertical, dh, sh, pitch);
  auto floats = [](TWorkBuffer& buffer, std::size_t n) {
    return reinterpret_cast<float*>(buffer.Get(n * sizeof(float), true));
  };
  // Lanes past a band's last row or a row's last pixel are read (never used): zeroed once, they
  // hold only finite values from then on.
  float* const intermediate = floats(work.Intermediate, pitch * static_cast<std::size_t>(sh));
  float* const band = floats(work.Band, BandPitch * static_cast<std::size_t>(sw));
  float* const bandOut = floats(work.BandOut, BandPitch * OutColumns);
  float* const row = floats(work.Row, 4 * StripPixels);
  for (int r = 0; r < sh; ++r)
    std::fill(intermediate + static_cast<std::size_t>(r) * pitch + 4 * static_cast<std::size_t>(dw),
              intermediate + static_cast<std::size_t>(r + 1) * pitch, 0.0f);
  return {kernel,        sw,           sh,   dw,      dh, pitch, work.Horizontal,
          work.Vertical, intermediate, band, bandOut, row};
}

// Columns 0 .. Width-1 of ROWS source rows, premultiplied, into Band: column C of row K at
// Band + C * BandPitch + 4K.
void GatherPremultiplied(const std::uint8_t* const* in, int rows, int width, float* band) {
  for (int c = 0; c < width; ++c) {
    float* out = band + static_cast<std::size_t>(c) * BandPitch;
    for (int k = 0; k < rows; ++k, out += 4) {
      // A product of two bytes is exact in float.
      const std::uint8_t* p = in[k] + 4 * static_cast<std::size_t>(c);
#if defined(__SSE2__)
      std::int32_t four;
      std::memcpy(&four, p, 4);
      const __m128i zero = _mm_setzero_si128();
      const __m128 pixel = _mm_cvtepi32_ps(
          _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero));
      // (a, a, a, 1): the alpha in the colour lanes, 1 in its own.
      const __m128 scale = _mm_or_ps(_mm_and_ps(_mm_shuffle_ps(pixel, pixel, 0xFF),
                                                _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))),
                                     _mm_setr_ps(0, 0, 0, 1));
      _mm_storeu_ps(out, _mm_mul_ps(pixel, scale));
#else
      const float a = p[3];
      out[0] = static_cast<float>(p[0]) * a;
      out[1] = static_cast<float>(p[1]) * a;
      out[2] = static_cast<float>(p[2]) * a;
      out[3] = a;
#endif
    }
  }
}

// Columns 0 .. Width-1 of BandOut into pixels 0 .. Width-1 of ROWS intermediate rows from Out.
void ScatterColumns(const float* bandOut, int width, int rows, float* out, std::size_t pitch) {
  for (int k = 0; k < rows; ++k) {
    float* row = out + static_cast<std::size_t>(k) * pitch;
    for (int i = 0; i < width; ++i)
      std::memcpy(row + 4 * static_cast<std::size_t>(i),
                  bandOut + static_cast<std::size_t>(i) * BandPitch + 4 * k, 4 * sizeof(float));
  }
}

// Byte(v) of Lanczos3Alpha.h, without branches: clamped (NaN to 0), then rounded by adding and
// taking away 2^52, which leaves no fraction bits, so the sum rounds to a whole number, halves to
// even.
inline std::uint8_t Byte(double v) {
  v = v > 0 ? v : 0;
  v = v < 255 ? v : 255;
  return static_cast<std::uint8_t>((v + 0x1p52) - 0x1p52);
}

// Step 4 of Lanczos3Alpha.h for PIXELS pixels of sums, under the lists whose weights sum to
// Across[0 .. PIXELS-1] and Down.
void Unpremultiply(const float* sums, int pixels, const double* across, double down,
                   std::uint8_t* out) {
  for (int i = 0; i < pixels; ++i, sums += 4, out += 4) {
    const double alpha = sums[3] / (across[i] * down);
    const std::uint8_t a = Byte(alpha);
    if (a == 0) {
      std::memset(out, 0, 4);
      continue;
    }
    out[0] = Byte(sums[0] / alpha);
    out[1] = Byte(sums[1] / alpha);
    out[2] = Byte(sums[2] / alpha);
    out[3] = a;
  }
}

// The horizontal pass, in bands of rows, from Source into the intermediate picture. The progress
// checks of a band's rows come before its filtering, as in Lanczos3Resample. False when the batch
// was stopped.
bool HorizontalPass(HWND window, const TPasses& p, const TBitmap& source) {
  TResampleProgress& progress = ResampleProgress();
  for (int r0 = 0; r0 < p.Sh; r0 += static_cast<int>(BandRows)) {
    if (StopRequested())
      return false;
    const int rows = std::min(static_cast<int>(BandRows), p.Sh - r0);
    for (int k = 0; k < rows; ++k) {
      ResampleProgressCheck(window);
      ++progress.RowsDone;
    }
    const std::uint8_t* in[BandRows];
    for (int k = 0; k < rows; ++k)
      in[k] = source.ScanLine(r0 + k);
    GatherPremultiplied(in, rows, p.Sw, p.Band);
    const std::size_t lanes = 4 * static_cast<std::size_t>(rows);
    // A block of columns is filtered and scattered while it is in the first-level cache.
    for (int i0 = 0; i0 < p.Dw; i0 += static_cast<int>(OutColumns)) {
      const int columns = std::min(static_cast<int>(OutColumns), p.Dw - i0);
      for (int c = 0; c < columns; ++c) {
        const auto i = static_cast<std::size_t>(i0 + c);
        p.Kernel.FilterFloats(p.Band, p.Horizontal.List(i), p.Horizontal.Count(i), lanes,
                              p.BandOut + static_cast<std::size_t>(c) * BandPitch);
      }
      ScatterColumns(p.BandOut, columns, rows,
                     p.Intermediate + static_cast<std::size_t>(r0) * p.Pitch +
                         4 * static_cast<std::size_t>(i0),
                     p.Pitch);
    }
  }
  return true;
}

// The vertical pass, from the intermediate picture into Target, in strips of columns, each strip
// row by row. The progress checks of a strip's columns come before its filtering. False when the
// batch was stopped.
bool VerticalPass(HWND window, const TPasses& p, TBitmap& target) {
  TResampleProgress& progress = ResampleProgress();
  const int stripPixels = static_cast<int>(StripPixels);
  for (int x0 = 0; x0 < p.Dw; x0 += stripPixels) {
    if (StopRequested())
      return false;
    const int columns = std::min(stripPixels, p.Dw - x0);
    for (int x = 0; x < columns; ++x) {
      ResampleProgressCheck(window);
      ++progress.ColumnsDone;
    }
    const float* const strip = p.Intermediate + 4 * static_cast<std::size_t>(x0);
    const std::size_t lanes = 4 * static_cast<std::size_t>(columns);
    for (int i = 0; i < p.Dh; ++i) {
      const auto list = static_cast<std::size_t>(i);
      p.Kernel.FilterFloats(strip, p.Vertical.List(list), p.Vertical.Count(list), lanes, p.Row);
      Unpremultiply(p.Row, columns, p.Horizontal.Sums.data() + x0, p.Vertical.Sums[list],
                    target.ScanLine(i) + 4 * static_cast<std::size_t>(x0));
    }
  }
  return true;
}

// Equal sizes: Target is already Source's copy; a transparent pixel loses its colour.
void ClearTransparentColours(TBitmap& target) {
  for (int y = 0; y < target.Height(); ++y) {
    std::uint8_t* p = target.ScanLine(y);
    for (int x = 0; x < target.Width(); ++x, p += 4)
      if (p[3] == 0)
        std::memset(p, 0, 3);
  }
}

} // namespace

long double AlphaResampleBytes(long double sw, long double sh, long double dw, long double dh) {
  const long double floats =
      (4 * dw + ReadPast + 16) * sh + BandPitch * (sw + OutColumns) + 4.0L * StripPixels;
  // Taps: at most 6 / scale + 2 per position, kept as built (8 bytes) and as read (16 bytes).
  const long double taps = 6.0L * (sw + sh) + 16.0L * (dw + dh);
  return 4 * floats + taps * 24 + 16 * (dw + dh);
}

void ReleaseAlphaResampleBuffers() {
  if (WorkBusy)
    return; // asked from a message handled during a resampling: it still needs them
  TAlphaWorkspace empty;
  std::swap(Work.Horizontal, empty.Horizontal);
  std::swap(Work.Vertical, empty.Vertical);
  Work.Intermediate.Release();
  Work.Band.Release();
  Work.BandOut.Release();
  Work.Row.Release();
}

bool Lanczos3ResampleAlpha(HWND window, const TBitmap& source, TBitmap& target) {
  if (source.BitsPerPixel() != 32)
    return false;
  const bool sameSize = source.Width() == target.Width() && source.Height() == target.Height();
  if (const std::optional<bool> result = ResampleWithoutPasses(source, target)) {
    if (*result && sameSize)
      ClearTransparentColours(target);
    return *result;
  }
  try {
    const TDefaultFloatMode mode;
    const TSimdKernel& kernel = SimdKernel(CurrentSimdLevel());
    if (target.BitsPerPixel() != 32)
      target.SetSize(target.Width(), target.Height(), 32);
    TWorkspaceInUse work;
    const TPasses passes = TakeWorkingMemory(work.Get(), kernel, source.Width(), source.Height(),
                                             target.Width(), target.Height());
    return HorizontalPass(window, passes, source) && VerticalPass(window, passes, target);
  } catch (...) {
    return false;
  }
}

} // namespace quintaro
