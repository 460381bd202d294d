// SPDX-License-Identifier: GPL-3.0-or-later
// The Lanczos-3 kernel, the weight lists both resamplers share, the progress state of a
// resampling, and the steps both take before their passes.
//
// Precision: every value stored here (scales, reach, centres, kernel arguments and results,
// weights) is a 32-bit float, and every computation is made in the x87 80-bit long double from
// those stored operands, then rounded to float when stored. The sine is the FPU's own fsin and pi
// the 80-bit constant. Rounding to integers is to nearest, halves to even (the FPU's default
// mode). The output is defined by this, so nothing here may be reordered, fused or "simplified".
#include "resample/Lanczos3Weights.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"
#include <cmath>
#include <limits>

namespace quintaro {

#if defined(__x86_64__) || defined(__i386__)
static_assert(std::numeric_limits<long double>::digits == 64,
              "the resampler needs the x87 80-bit long double");
#endif

namespace {

constexpr long double Pi = 3.14159265358979323846264338327950288L;

// The sine in extended precision, as the floating-point unit computes it.
long double Sine(long double y) {
#if defined(__x86_64__) || defined(__i386__)
  long double result;
  __asm__("fsin" : "=t"(result) : "0"(y));
  return result;
#else
  return sinl(y);
#endif
}

thread_local TResampleProgress Progress;

// Folds an index into 0 .. side-1: about pixel 0 itself at the start (-1 reads 1), about the
// outer border of the last pixel at the end (side reads side-1). A reach wider than the side
// folds again, so no tap ever reads outside the picture.
std::int32_t Reflect(std::int64_t j, std::int64_t side) {
  while (j < 0 || j >= side) {
    if (j < 0)
      j = -j;
    else
      j = 2 * side - 1 - j;
  }
  return static_cast<std::int32_t>(j);
}

} // namespace

TResampleProgress& ResampleProgress() {
  return Progress;
}

float NormalizedSinc(float x) {
  if (x == 0)
    return 1;
  const float y = static_cast<float>(Pi * x);
  return static_cast<float>(Sine(y) / y);
}

float Lanczos3Kernel(float x) {
  const float a = std::fabs(x);
  if (a >= 3)
    return 0;
  const float s1 = NormalizedSinc(a);
  return static_cast<float>(static_cast<long double>(NormalizedSinc(
                                static_cast<float>(static_cast<long double>(a) / 3))) *
                            s1);
}

std::uint8_t ClampToByte(float x) {
  if (x > 255)
    return 255;
  if (!(x >= 0))
    return 0; // below 0 (and NaN, which a sum of finite taps never is)
  return static_cast<std::uint8_t>(std::nearbyint(x));
}

float AxisScale(int sourceSide, int destinationSide) {
  if (sourceSide == 1)
    return static_cast<float>(static_cast<long double>(destinationSide) / sourceSide);
  return static_cast<float>(static_cast<long double>(destinationSide - 1) / (sourceSide - 1));
}

namespace {

// Computes the taps of one axis and hands them to Sink in list order: Begin(i, room) opens
// list I with room for ROOM taps, Add(index, weight) appends a tap, End(i) closes the list.
// Both forms of the lists come from here, so the fast and the literal resampler share every
// weight bit for bit.
template <class TSink> void ComputeWeightLists(int n, int sourceSide, float scale, TSink& sink) {
  // A single destination pixel from a longer side: the corner-to-corner scale is 0 and cannot
  // place it. It stands for the whole side instead: the scale of pixel-centre mapping, and the
  // centre in the middle of the side, so the filter averages what it covers.
  bool single = n == 1 && sourceSide > 1;
  float singleCentre = 0;
  if (single) {
    scale = static_cast<float>(1.0L / sourceSide);
    singleCentre = static_cast<float>((sourceSide - 1) / 2.0L);
  }
  auto centre = [&](int i) {
    return single ? singleCentre : static_cast<float>(static_cast<long double>(i) / scale);
  };
  if (scale < 1) {
    const float reach = static_cast<float>(3.0L / scale);
    const float filterScale = static_cast<float>(1.0L / scale);
    const auto room = static_cast<std::size_t>(2.0L * reach + 1);
    for (int i = 0; i < n; ++i) {
      sink.Begin(i, room);
      const float c = centre(i);
      const std::int32_t first = Floor(static_cast<long double>(c) - reach);
      const std::int32_t last = Ceiling(static_cast<long double>(c) + reach);
      for (std::int64_t j = first; j <= last; ++j) {
        const float x = static_cast<float>((static_cast<long double>(c) - j) / filterScale);
        const float weight =
            static_cast<float>(static_cast<long double>(Lanczos3Kernel(x)) / filterScale);
        if (weight != 0)
          sink.Add(Reflect(j, sourceSide), weight);
      }
      sink.End(i);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      sink.Begin(i, 7);
      const float c = centre(i);
      const std::int32_t first = Floor(static_cast<long double>(c) - 3);
      const std::int32_t last = Ceiling(static_cast<long double>(c) + 3);
      for (std::int64_t j = first; j <= last; ++j) {
        const float weight = Lanczos3Kernel(static_cast<float>(static_cast<long double>(c) - j));
        if (weight != 0)
          sink.Add(Reflect(j, sourceSide), weight);
      }
      sink.End(i);
    }
  }
}

} // namespace

std::vector<TWeightList> BuildWeightLists(int n, int sourceSide, float scale) {
  struct TSink {
    std::vector<TWeightList> Lists;
    TWeightList* List = nullptr;
    void Begin(int i, std::size_t room) {
      List = &Lists[static_cast<std::size_t>(i)];
      List->Entries.reserve(room);
    }
    void Add(std::int32_t index, float weight) { List->Entries.push_back({index, weight}); }
    void End(int) { List->Count = static_cast<std::int32_t>(List->Entries.size()); }
  } sink;
  sink.Lists.resize(static_cast<std::size_t>(n));
  ComputeWeightLists(n, sourceSide, scale, sink);
  return std::move(sink.Lists);
}

void BuildWeightLists(int n, int sourceSide, float scale, TFlatWeightLists& lists) {
  struct TSink {
    TFlatWeightLists& Lists;
    void Begin(int, std::size_t) { Lists.Start.push_back(Lists.Entries.size()); }
    void Add(std::int32_t index, float weight) { Lists.Entries.push_back({index, weight}); }
    void End(int) {}
  } sink{lists};
  lists.Entries.clear();
  lists.Start.clear();
  ComputeWeightLists(n, sourceSide, scale, sink);
  lists.Start.push_back(lists.Entries.size());
}

std::optional<bool> ResampleWithoutPasses(const TBitmap& source, TBitmap& destination) {
  const int sw = source.Width(), sh = source.Height();
  const int dw = destination.Width(), dh = destination.Height();
  if (sw == dw && sh == dh) {
    try {
      destination.Assign(source);
    } catch (...) {
      return false;
    }
    return true;
  }
  Progress = {dw, sh, 0, 0, 0};
  if (sw < 1 || sh < 1)
    return true;
  if (dw < 1 || dh < 1)
    return true; // nothing to write
  return std::nullopt;
}

void WidenTo24Bits(TBitmap& source, TBitmap& destination) {
  source.ConvertTo24Bit();
  if (destination.BitsPerPixel() != 24)
    destination.SetSize(destination.Width(), destination.Height(), 24);
}

void ResampleProgressCheck(HWND window) {
  if (window == 0)
    return;
  const auto percent = static_cast<std::int32_t>(
      Proportion(static_cast<std::int64_t>(Progress.ColumnsDone) + Progress.RowsDone,
                 static_cast<std::int64_t>(Progress.TotalColumns) + Progress.TotalRows, 100));
  if (percent != Progress.LastPercent) {
    Progress.LastPercent = percent;
    PostResampleStatus(window, percent, StageProcessing);
  }
}

} // namespace quintaro
