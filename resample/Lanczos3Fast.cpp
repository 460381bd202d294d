// SPDX-License-Identifier: GPL-3.0-or-later
// The fast Lanczos-3 resampler: the same bytes and the same progress messages as the literal
// one, from double arithmetic in vectors, a cache-friendly pass order and working memory kept
// from one picture to the next.
//
// Why the fast sums are the literal ones, bit for bit. A step of the literal resampler is
// s' = float(s + b * w), with s a float sum, b a byte and w a float weight, the product and the
// sum taken in the x87's 64-bit significand. Let x be the exact real s + b * w. The product
// needs at most 8 + 24 = 32 bits, so it is exact in long double and in double alike; the literal
// result is RN24(RN64(x)), ours RN24(RN53(x)), RNk rounding to k significant bits, to nearest,
// halves to even (the x87 and SSE default).
// (1) If RNk(x), k > 24, is not a midpoint between two adjacent floats, RN24(RNk(x)) = RN24(x):
//     RN24 is constant between adjacent midpoints, a midpoint has 25 significant bits and so is
//     a k-bit number, and RNk never steps over a k-bit number nearer to x than its result.
// (2) If RN64(x) is a midpoint m, RN53(x) is m as well: x lies within half a 64-bit unit of m,
//     and m, a 53-bit number that is no power of two, has its 53-bit neighbours 2^11 such units
//     away. So the x87 sum can sit on a midpoint only where the double sum does.
// Hence where d = RN53(x) is no midpoint both give RN24(x); where d is a midpoint reached
// exactly (d = x = RN64(x)) both round the same tie the same way. Only a midpoint reached by an
// inexact double sum is in doubt, and the kernels redo that step in long double (LiteralStep).
// In bits: a d in the float range is a midpoint when the low 29 of its 52 fraction bits are 1
// and 28 zeros; below 2^-126 the float grid is coarser, so every tiny inexact d is redone. The
// sum was exact when d - s == p and d - p == s: the difference taken from the larger operand is
// always exact (Dekker), so an inexact sum fails one of the two.
// Most taps need no check at all. Every float sum is a whole multiple of Q, the smallest
// ulp(w) = 2^(exponent(w) - 23) among the weights summed so far (b * w is a multiple of ulp(w),
// and rounding a multiple of a power of two to float keeps it one), and no |x| of a list exceeds
// M = 256 * sum|w| * (1 + n 2^-23) (255 per byte, n roundings of at most 2^-24 each). While
// M <= 2^53 Q every x is a double, so the sum is exact and no midpoint can be in doubt: that is
// every tap up to the first weight below about 2^-20 (the tiny weights at whole distances when
// a centre falls on a pixel). Zero and signs: sums start at +0 and +0 + -0 is +0 in both; no
// NaN or infinity can arise. ClampToByte: clamping to 0 .. 255 before rounding to the nearest
// integer, halves to even, gives the same bytes. All of it needs the default SSE mode (nearest,
// no flush to zero), which the resampler sets for its duration.
#include "resample/Lanczos3Fast.h"
#include "platform/Stop.h"
#include "resample/FastWork.h"
#include "resample/Simd.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quintaro {

namespace {

// A vector that keeps its memory between pictures unless a picture needs far less.
template <class T> void Fit(std::vector<T>& v, std::size_t size) {
  if (size < v.capacity() / 8) {
    v.clear();
    v.shrink_to_fit();
  }
  v.resize(size);
}

// Destination positions [First, Last) of an axis whose taps all read source rows [Low, High).
struct TChunk {
  std::size_t First, Last;
  std::int32_t Low, High;
};

// The weight lists of one axis as the kernels read them: list I is Taps[Start[I]] up to
// Taps[Start[I + 1]], of which the first Exact[I] sum exactly in double. With Chunks the pass
// widens the source rows of a chunk to doubles once and filters the chunk's positions from
// them; without (lists too long for that), it filters from the bytes.
struct TAxis {
  TFlatWeightLists Lists;
  std::vector<TTap> Taps;
  std::vector<std::int32_t> Exact;
  std::vector<TChunk> Chunks;
  std::size_t WidenedRows = 0; // the longest chunk's source rows
  std::int32_t SourceSide = 0;
  // What the lists were prepared for: a picture of the same size as the last one (a batch from
  // one camera) reuses them.
  struct TKey {
    int N = -1, SourceSide = 0;
    float Scale = 0;
    std::size_t BytePitch = 0, WidenedPitch = 0;
    std::int32_t ChunkRows = 0;
    bool operator==(const TKey&) const = default;
  } Prepared;
  std::int32_t Count(std::size_t i) const {
    return static_cast<std::int32_t>(Lists.Start[i + 1] - Lists.Start[i]);
  }
  const TTap* List(std::size_t i) const { return Taps.data() + Lists.Start[i]; }
};

struct TWorkspace {
  TWorkBuffer Intermediate, Band, BandOut, Widened;
  TAxis Horizontal, Vertical;
};
thread_local TWorkspace Work;
// Set while a resampling uses Work. The resampler lets messages through between rows, and should a
// handler start another resampling on this thread, that one works in memory of its own.
thread_local bool WorkBusy = false;

// The most rows a band of the horizontal pass may have (a kernel's block over 3 channels).
constexpr std::size_t MaxBandRows = 64;

// Lists whose source rows span more than this are filtered from bytes: their widened rows
// would not stay in the cache.
constexpr std::int32_t MaxWidenedSpan = 2048;

// Builds the lists of one axis and lays them out for the kernels. Rows of the source are
// BytePitch bytes apart, widened rows WidenedPitch doubles; a chunk spans at most about
// ChunkRows source rows.
void PrepareAxis(TAxis& axis, int n, int sourceSide, float scale, std::size_t bytePitch,
                 std::size_t widenedPitch, std::int32_t chunkRows) {
  const TAxis::TKey key{n, sourceSide, scale, bytePitch, widenedPitch, chunkRows};
  if (key == axis.Prepared)
    return;
  axis.Prepared = {};
  axis.SourceSide = sourceSide;
  BuildWeightLists(n, sourceSide, scale, axis.Lists);
  const std::vector<TWeightEntry>& entries = axis.Lists.Entries;
  const auto positions = static_cast<std::size_t>(n);
  Fit(axis.Exact, positions);
  std::int32_t longest = 0;
  for (std::size_t i = 0; i < positions; ++i) {
    const TWeightEntry* list = entries.data() + axis.Lists.Start[i];
    const auto count = static_cast<std::size_t>(axis.Count(i));
    axis.Exact[i] = ExactTaps(list, count);
    std::int32_t low = sourceSide, high = 0;
    for (std::size_t k = 0; k < count; ++k) {
      low = std::min(low, list[k].SourceIndex);
      high = std::max(high, list[k].SourceIndex + 1);
    }
    longest = std::max(longest, high - low);
  }
  axis.Chunks.clear();
  axis.WidenedRows = 0;
  std::size_t pitch = bytePitch;
  if (longest <= MaxWidenedSpan) {
    pitch = widenedPitch;
    const std::int32_t budget = std::max(chunkRows, 2 * longest);
    for (std::size_t i = 0; i < positions; ++i) {
      const TWeightEntry* list = entries.data() + axis.Lists.Start[i];
      std::int32_t low = sourceSide, high = 0;
      for (std::int32_t k = 0; k < axis.Count(i); ++k) {
        low = std::min(low, list[k].SourceIndex);
        high = std::max(high, list[k].SourceIndex + 1);
      }
      if (low >= high) { // no taps: any rows will do
        low = 0;
        high = 1;
      }
      TChunk* last = axis.Chunks.empty() ? nullptr : &axis.Chunks.back();
      if (last && std::max(last->High, high) - std::min(last->Low, low) <= budget) {
        last->Last = i + 1;
        last->Low = std::min(last->Low, low);
        last->High = std::max(last->High, high);
      } else {
        axis.Chunks.push_back({i, i + 1, low, high});
      }
      axis.WidenedRows =
          std::max(axis.WidenedRows,
                   static_cast<std::size_t>(axis.Chunks.back().High - axis.Chunks.back().Low));
    }
  }
  Fit(axis.Taps, entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k)
    axis.Taps[k] = {static_cast<std::ptrdiff_t>(entries[k].SourceIndex * pitch), entries[k].Weight};
  axis.Prepared = key;
}

// Filters the positions of one chunk of an axis with lists of widened rows: Source holds the
// chunk's source rows from its Low on, Pitch bytes apart.
template <class TOut>
void FilterChunk(const TSimdKernel& kernel, const TAxis& axis, const TChunk& chunk,
                 const std::uint8_t* source, std::size_t pitch, std::size_t lanes, double* widened,
                 std::size_t widenedPitch, TOut out) {
  const std::size_t block = static_cast<std::size_t>(kernel.BlockLanes);
  const std::size_t readable = (lanes + block - 1) / block * block;
  for (std::int32_t r = chunk.Low; r < chunk.High; ++r) {
    // Rows a few ahead are fetched while this one is widened: rows far apart are a pattern
    // the processor does not foresee.
    if (r + 4 < chunk.High)
      for (std::size_t l = 0; l < readable; l += 64)
        __builtin_prefetch(source + static_cast<std::size_t>(r + 4 - chunk.Low) * pitch + l);
    kernel.Widen(source + static_cast<std::size_t>(r - chunk.Low) * pitch, readable,
                 widened + static_cast<std::size_t>(r - chunk.Low) * widenedPitch);
  }
  const auto shift = static_cast<std::ptrdiff_t>(chunk.Low * widenedPitch);
  for (std::size_t i = chunk.First; i < chunk.Last; ++i)
    kernel.FilterDoubles(widened, shift, axis.List(i), axis.Count(i), axis.Exact[i], lanes, out(i));
}

// Filters every destination position I of an axis into Out(I). Rows(Low, High) makes source
// rows Low .. High-1 ready and gives where row Low starts; rows are Pitch bytes apart, Lanes
// bytes long and readable up to a whole block.
template <class TRows, class TOut>
void FilterAxis(const TSimdKernel& kernel, const TAxis& axis, TRows rows, std::size_t pitch,
                std::size_t lanes, double* widened, std::size_t widenedPitch, TOut out) {
  if (axis.Chunks.empty()) {
    const std::uint8_t* source = rows(0, axis.SourceSide);
    for (std::size_t i = 0; i + 1 < axis.Lists.Start.size(); ++i)
      kernel.FilterBytes(source, 0, axis.List(i), axis.Count(i), axis.Exact[i], lanes, out(i));
    return;
  }
  for (const TChunk& chunk : axis.Chunks)
    FilterChunk(kernel, axis, chunk, rows(chunk.Low, chunk.High), pitch, lanes, widened,
                widenedPitch, out);
}

// Sizes of the working memory. The horizontal pass transposes bands of BandRows source rows so
// that a destination column's taps read consecutive lanes (every row and channel of the band);
// the vertical pass runs in strips of StripBytes bytes (StripBytesWidened when it widens rows).
struct TLayout {
  std::size_t Block, BandRows, Pitch, Stride, StripBytes, StripBytesWidened;
  TLayout(const TSimdKernel& kernel, int dw) {
    Block = static_cast<std::size_t>(kernel.BlockLanes);
    BandRows = Block / 3;
    if (BandRows > MaxBandRows)
      throw std::logic_error("a kernel's block is wider than a band");
    Pitch = 3 * BandRows + 8; // spare bytes for the transposes' wide stores
    // Room for a kernel's reading past the last pixel of a row, and for Scatter's wide stores.
    Stride = (3 * static_cast<std::size_t>(dw) + std::max<std::size_t>(Block, 8) + 63) / 64 * 64;
    // A strip's rows under one destination row (about 20 for a photo) stay in the first-level
    // cache: 768 bytes a row, or 192 lanes once widened to doubles.
    StripBytes = std::max<std::size_t>(1, 768 / Block) * Block;
    StripBytesWidened = std::max<std::size_t>(1, 192 / Block) * Block;
  }
};

// Source rows a chunk of widened rows spans, about 200 kB of doubles.
constexpr std::size_t WidenedChunkBytes = 200 << 10;

// The thread's workspace for one resampling, or a workspace of its own for a resampling started
// from a message handled during another one, which still uses the thread's.
class TWorkspaceInUse {
public:
  TWorkspaceInUse() : FWas(WorkBusy) {
    if (FWas)
      FOwn = std::make_unique<TWorkspace>();
    WorkBusy = true;
  }
  ~TWorkspaceInUse() { WorkBusy = FWas; }
  TWorkspaceInUse(const TWorkspaceInUse&) = delete;
  TWorkspaceInUse& operator=(const TWorkspaceInUse&) = delete;
  TWorkspace& Get() { return FOwn ? *FOwn : Work; }

private:
  bool FWas;
  std::unique_ptr<TWorkspace> FOwn;
};

// What both passes work with: the kernel, the sizes of the working memory, the prepared lists of
// each axis and the buffers.
struct TPasses {
  const TSimdKernel& Kernel;
  const TLayout& Layout;
  int Sw, Sh, Dw, Dh;
  std::size_t StripBytes, StripBytesWidened;
  std::size_t BandPitch;  // doubles per widened band column
  std::size_t StripPitch; // doubles per widened strip row
  const TAxis& Horizontal;
  const TAxis& Vertical;
  std::uint8_t* Intermediate; // IntermediateRows rows: the whole picture, or a window of it
  std::size_t IntermediateRows;
  std::uint8_t* Band;
  std::uint8_t* BandOut;
  double* Widened;
};

// Doubles per widened row of a strip of the vertical pass.
std::size_t StripPitch(const TLayout& layout, int dw) {
  const std::size_t stripBytesWidened =
      std::min(3 * static_cast<std::size_t>(dw), layout.StripBytesWidened);
  return (stripBytesWidened + layout.Block - 1) / layout.Block * layout.Block;
}

void PrepareVertical(TAxis& axis, const TLayout& layout, int sh, int dw, int dh) {
  const std::size_t stripPitch = StripPitch(layout, dw);
  PrepareAxis(axis, dh, sh, AxisScale(sh, dh), layout.Stride, stripPitch,
              static_cast<std::int32_t>(WidenedChunkBytes / (8 * stripPitch)));
}

// The intermediate rows the vertical pass needs at once when it runs as the horizontal pass
// gives rows, in either order: the longest chunk's rows and a band coming in. That takes chunks
// whose rows move on with their positions (they do, edges reflected); SH, the whole picture,
// when they do not or the lists are filtered from bytes.
std::size_t WindowRows(const TAxis& vertical, std::size_t bandRows, int sh) {
  const auto whole = static_cast<std::size_t>(sh);
  if (vertical.Chunks.empty())
    return whole;
  std::size_t span = 0;
  for (std::size_t k = 0; k < vertical.Chunks.size(); ++k) {
    const TChunk& c = vertical.Chunks[k];
    if (k > 0 && (c.Low < vertical.Chunks[k - 1].Low || c.High < vertical.Chunks[k - 1].High))
      return whole;
    span = std::max(span, static_cast<std::size_t>(c.High - c.Low));
  }
  return std::min(whole, span + bandRows);
}

// Prepares the lists of both axes and takes every buffer of the passes from Work. All memory is
// taken before the first message, so a failure posts nothing. (The literal resampler builds its
// vertical lists after the horizontal pass; under memory exhaustion it may have posted that
// pass's percentages before failing. Either way the caller sees a failed call, and the messages
// it did see were the same, in the same order.)
TPasses TakeWorkingMemory(TWorkspace& work, const TSimdKernel& kernel, const TLayout& layout,
                          int sw, int sh, int dw, int dh, bool window) {
  const float sx = AxisScale(sw, dw);
  const std::size_t stripBytes = std::min(3 * static_cast<std::size_t>(dw), layout.StripBytes);
  const std::size_t stripBytesWidened =
      std::min(3 * static_cast<std::size_t>(dw), layout.StripBytesWidened);
  const std::size_t bandPitch = layout.Block;
  const std::size_t stripPitch = StripPitch(layout, dw);
  PrepareAxis(work.Horizontal, dw, sw, sx, layout.Pitch, bandPitch,
              static_cast<std::int32_t>(WidenedChunkBytes / (8 * bandPitch)));
  PrepareVertical(work.Vertical, layout, sh, dw, dh);
  const std::size_t rows =
      window ? WindowRows(work.Vertical, layout.BandRows, sh) : static_cast<std::size_t>(sh);
  std::uint8_t* const intermediate = work.Intermediate.Get(layout.Stride * rows, false);
  std::uint8_t* const band = work.Band.Get(layout.Pitch * static_cast<std::size_t>(sw), true);
  std::uint8_t* const bandOut = work.BandOut.Get(layout.Pitch * static_cast<std::size_t>(dw), true);
  const std::size_t widenedDoubles =
      std::max(work.Horizontal.WidenedRows * bandPitch, work.Vertical.WidenedRows * stripPitch);
  auto* const widened = reinterpret_cast<double*>(
      work.Widened.Get(std::max<std::size_t>(widenedDoubles, 1) * sizeof(double), true));
  // The spare bytes of each intermediate row are read (never used) by the vertical pass.
  for (std::size_t r = 0; r < rows; ++r)
    std::memset(intermediate + r * layout.Stride + 3 * static_cast<std::size_t>(dw), 0,
                layout.Stride - 3 * static_cast<std::size_t>(dw));
  return {kernel,
          layout,
          sw,
          sh,
          dw,
          dh,
          stripBytes,
          stripBytesWidened,
          bandPitch,
          stripPitch,
          work.Horizontal,
          work.Vertical,
          intermediate,
          rows,
          band,
          bandOut,
          widened};
}

// Filters one band of Rows source rows, In[k] holding source row R0 + k, into rows R0 .. R0 + Rows
// - 1 of the intermediate picture, whose row Base is the first it holds. A row's result depends
// on that row alone: the kernels filter each lane (a row's channel) on its own.
void FilterBand(const TPasses& p, const std::uint8_t* const* in, int rows, int r0, int base = 0) {
  const TLayout& layout = p.Layout;
  // The columns a chunk reads are gathered just before, so they are still in the cache.
  auto gather = [&](std::int32_t low, std::int32_t high) {
    p.Kernel.Gather(in, rows, p.Sw, low, high, p.Band, layout.Pitch);
    return p.Band;
  };
  FilterAxis(p.Kernel, p.Horizontal, gather, layout.Pitch, layout.Block, p.Widened, p.BandPitch,
             [&](std::size_t i) { return p.BandOut + i * layout.Pitch; });
  std::uint8_t* out[MaxBandRows];
  for (int k = 0; k < rows; ++k)
    out[k] = p.Intermediate + static_cast<std::size_t>(r0 + k - base) * layout.Stride;
  p.Kernel.Scatter(p.BandOut, layout.Pitch, p.Dw, rows, out);
}

// What the horizontal pass does before each band: a stop is seen, then the progress checks of
// the band's rows, which depend only on the counts (a message handler cannot see pixels). False
// when the batch was stopped.
bool BeforeBand(HWND window, int rows) {
  if (StopRequested())
    return false;
  TResampleProgress& progress = ResampleProgress();
  for (int k = 0; k < rows; ++k) {
    ResampleProgressCheck(window);
    ++progress.RowsDone;
  }
  return true;
}

// The horizontal pass, in bands of rows, from Source into the intermediate picture. False when
// the batch was stopped.
bool HorizontalPass(HWND window, const TPasses& p, const TBitmap& source) {
  const TLayout& layout = p.Layout;
  for (int r0 = 0; r0 < p.Sh; r0 += static_cast<int>(layout.BandRows)) {
    const int rows = std::min(static_cast<int>(layout.BandRows), p.Sh - r0);
    if (!BeforeBand(window, rows))
      return false;
    const std::uint8_t* in[MaxBandRows];
    for (int k = 0; k < rows; ++k)
      in[k] = source.ScanLine(r0 + k);
    FilterBand(p, in, rows, r0);
  }
  return true;
}

// The vertical pass, from the intermediate picture into Destination, in strips of columns, each
// strip row by row: every destination row reads a few consecutive intermediate rows of the
// strip, which stay in the cache for the next one. The progress checks of a strip's columns come
// before its filtering. False when the batch was stopped.
bool VerticalPass(HWND window, const TPasses& p, TBitmap* destination) {
  const TLayout& layout = p.Layout;
  TResampleProgress& progress = ResampleProgress();
  const std::size_t stripBytes = p.Vertical.Chunks.empty() ? p.StripBytes : p.StripBytesWidened;
  const int stripColumns = static_cast<int>(stripBytes / 3);
  for (int x0 = 0; x0 < p.Dw; x0 += stripColumns) {
    if (StopRequested())
      return false;
    const int columns = std::min(stripColumns, p.Dw - x0);
    for (int x = 0; x < columns; ++x) {
      ResampleProgressCheck(window);
      ++progress.ColumnsDone;
    }
    if (!destination)
      continue;
    const std::uint8_t* const strip = p.Intermediate + 3 * static_cast<std::size_t>(x0);
    auto rows = [&](std::int32_t low, std::int32_t) {
      return strip + static_cast<std::size_t>(low) * layout.Stride;
    };
    FilterAxis(p.Kernel, p.Vertical, rows, layout.Stride, 3 * static_cast<std::size_t>(columns),
               p.Widened, p.StripPitch,
               [&](std::size_t i) { return destination->ScanLine(static_cast<int>(i)) + 3 * x0; });
  }
  return true;
}

// One chunk of the vertical pass, every strip of it, from the intermediate rows from the chunk's
// Low on (Rows): what VerticalPass computes for the chunk's destination rows, strip by strip.
void VerticalChunk(const TPasses& p, const TChunk& chunk, const std::uint8_t* rows,
                   TBitmap& destination) {
  const int stripColumns = static_cast<int>(p.StripBytesWidened / 3);
  for (int x0 = 0; x0 < p.Dw; x0 += stripColumns) {
    const int columns = std::min(stripColumns, p.Dw - x0);
    FilterChunk(p.Kernel, p.Vertical, chunk, rows + 3 * static_cast<std::size_t>(x0),
                p.Layout.Stride, 3 * static_cast<std::size_t>(columns), p.Widened, p.StripPitch,
                [&](std::size_t i) { return destination.ScanLine(static_cast<int>(i)) + 3 * x0; });
  }
}

} // namespace

// The bound M <= 2^53 Q of the top of this file, tap by tap.
std::int32_t ExactTaps(const TWeightEntry* entries, std::size_t count) {
  if (count >= (std::size_t{1} << 22))
    return 0;
  long double total = 0;
  for (std::size_t k = 0; k < count; ++k)
    total += std::fabs(static_cast<long double>(entries[k].Weight));
  const long double bound = 256 * total * (1 + count * 0x1p-23L);
  long double quantum = INFINITY;
  for (std::size_t k = 0; k < count; ++k) {
    int exponent = 0;
    std::frexp(entries[k].Weight, &exponent); // Weight = f * 2^exponent, 0.5 <= |f| < 1
    quantum = std::min(quantum, std::ldexp(1.0L, std::max(exponent - 24, -149)));
    if (bound > 0x1p53L * quantum)
      return static_cast<std::int32_t>(k);
  }
  return static_cast<std::int32_t>(count);
}

long double FastResampleBytes(long double sw, long double sh, long double dw, long double dh) {
  const long double stride = 3 * dw + 256, pitch = 3 * MaxBandRows + 8;
  // Taps: at most 6 / scale + 2 per position, kept as built (8 bytes) and as read (16 bytes).
  const long double taps = 6.0L * (sw + sh) + 16.0L * (dw + dh);
  // Widened rows: at most MaxWidenedSpan rows of a strip or band, a few megabytes.
  const long double widened = 4.0L * 1024 * 1024;
  return stride * sh + pitch * (sw + dw) + taps * 24 + 16 * (dw + dh) + widened;
}

void ReleaseResampleBuffers() {
  if (WorkBusy)
    return; // asked from a message handled during a resampling: it still needs them
  TWorkspace empty;
  std::swap(Work.Horizontal, empty.Horizontal);
  std::swap(Work.Vertical, empty.Vertical);
  Work.Intermediate.Release();
  Work.Band.Release();
  Work.BandOut.Release();
  Work.Widened.Release();
}

bool Lanczos3Resample(HWND window, TBitmap& source, TBitmap& destination) {
  if (const std::optional<bool> result = ResampleWithoutPasses(source, destination))
    return *result;
  try {
    const TDefaultFloatMode mode;
    const TSimdKernel& kernel = SimdKernel(CurrentSimdLevel());
    const TLayout layout(kernel, destination.Width());
    WidenTo24Bits(source, destination);
    TWorkspaceInUse work;
    const TPasses passes =
        TakeWorkingMemory(work.Get(), kernel, layout, source.Width(), source.Height(),
                          destination.Width(), destination.Height(), false);
    return HorizontalPass(window, passes, source) && VerticalPass(window, passes, &destination);
  } catch (...) {
    return false;
  }
}

// The source rows a TRowResampler holds at most: a ring in which the band being filled and the
// rows a reader asked for ahead of it never meet.
constexpr std::size_t MaxRingRows = MaxBandRows + MaxSinkRowsAhead;

struct TRowResampler::TState {
  HWND Window;
  int Sw = 0, Sh = 0, Dw = 0, Dh = 0;
  const TSimdKernel& Kernel;
  TLayout Layout;
  TWorkspaceInUse Work;
  std::optional<TPasses> Passes;
  std::vector<std::uint8_t> Ring;
  std::size_t RingRows = 0, RingPitch = 0;
  int BandFirst = -1;   // the first row of the band being filled, -1 before the first row
  int BandPut = 0;      // how many of its rows are in
  int RowsFiltered = 0; // rows through the horizontal pass
  bool Failed = false;
  // With a window of the intermediate picture, the vertical pass runs chunk by chunk as the
  // rows it reads come out of the horizontal pass, into Destination.
  bool Windowed = false;
  int Base = 0;         // the intermediate row the window's first row holds
  int Down = 0;         // 1 when the rows come from the bottom up
  std::size_t Done = 0; // chunks filtered, from the top (or from the bottom, rows coming up)
  TBitmap Destination;
  TState(HWND window, int dw)
      : Window(window), Kernel(SimdKernel(CurrentSimdLevel())), Layout(Kernel, dw) {}
  std::uint8_t* Slot(int y) {
    return Ring.data() + static_cast<std::size_t>(y) % RingRows * RingPitch;
  }
  std::uint8_t* Intermediate(int row) {
    return Passes->Intermediate + static_cast<std::size_t>(row - Base) * Layout.Stride;
  }
  // Makes room in the window for the band of intermediate rows First .. First + Rows - 1 by
  // moving the rows still to be read to its other end.
  void MakeRoom(int first, int rows) {
    const auto window = static_cast<int>(Passes->IntermediateRows);
    const std::vector<TChunk>& chunks = Passes->Vertical.Chunks;
    if (!Down) {
      if (first + rows <= Base + window)
        return;
      // The rows from the next chunk's first on are kept: fewer than a chunk's, since the chunk
      // was not whole.
      const int keep = Done < chunks.size() ? std::min(chunks[Done].Low, first) : first;
      std::memmove(Passes->Intermediate, Intermediate(keep),
                   static_cast<std::size_t>(first - keep) * Layout.Stride);
      Base = keep;
    } else {
      if (first >= Base)
        return;
      const int end = first + rows;
      const int keep =
          Done < chunks.size() ? std::max(chunks[chunks.size() - 1 - Done].High, end) : end;
      const int newBase = keep - window;
      std::memmove(Passes->Intermediate + static_cast<std::size_t>(end - newBase) * Layout.Stride,
                   Intermediate(end), static_cast<std::size_t>(keep - end) * Layout.Stride);
      Base = newBase;
    }
  }
  // Filters every chunk whose rows are all through the horizontal pass.
  void FilterReadyChunks(int filteredLow, int filteredHigh) {
    const std::vector<TChunk>& chunks = Passes->Vertical.Chunks;
    while (Done < chunks.size()) {
      const TChunk& chunk = Down ? chunks[chunks.size() - 1 - Done] : chunks[Done];
      if (chunk.Low < filteredLow || chunk.High > filteredHigh)
        return;
      VerticalChunk(*Passes, chunk, Intermediate(chunk.Low), Destination);
      ++Done;
    }
  }
};

TRowResampler::TRowResampler(HWND window) : FWindow(window) {}
TRowResampler::~TRowResampler() = default;

bool TRowResampler::Begin(int sw, int sh, int dw, int dh) noexcept {
  try {
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
      return false;
    const TDefaultFloatMode mode;
    F = std::make_unique<TState>(FWindow, dw);
    F->Sw = sw;
    F->Sh = sh;
    F->Dw = dw;
    F->Dh = dh;
    // Row Y of the ring is Width pixels and the spare bytes a wide load may read past them.
    F->RingRows = F->Layout.BandRows + MaxSinkRowsAhead;
    F->RingPitch = (3 * static_cast<std::size_t>(sw) + 8 + 63) / 64 * 64;
    F->Ring.resize(F->RingPitch * F->RingRows);
    F->Passes.emplace(TakeWorkingMemory(F->Work.Get(), F->Kernel, F->Layout, sw, sh, dw, dh, true));
    F->Windowed = F->Passes->IntermediateRows < static_cast<std::size_t>(sh);
    if (F->Windowed)
      F->Destination.SetSize(dw, dh, 24);
    ResampleProgress() = {dw, sh, 0, 0, 0};
    return true;
  } catch (...) {
    F.reset();
    return false;
  }
}

std::uint8_t* TRowResampler::Row(int y) noexcept {
  return F->Slot(std::clamp(y, 0, F->Sh - 1));
}

bool TRowResampler::Put(int y) noexcept {
  TState& s = *F;
  if (s.Failed || y < 0 || y >= s.Sh)
    return false;
  const int bandRows = static_cast<int>(s.Layout.BandRows);
  const int first = y - y % bandRows;
  if (first != s.BandFirst) {
    s.BandFirst = first;
    s.BandPut = 0;
  }
  const int rows = std::min(bandRows, s.Sh - first);
  if (++s.BandPut < rows)
    return true;
  // The band is whole: its rows came from the top down or from the bottom up, and either way
  // they are filtered as the whole picture's band would be.
  try {
    if (!BeforeBand(s.Window, rows)) {
      s.Failed = true;
      return false;
    }
    const std::uint8_t* in[MaxBandRows];
    for (int k = 0; k < rows; ++k)
      in[k] = s.Slot(first + k);
    const TDefaultFloatMode mode;
    if (s.Windowed) {
      if (s.RowsFiltered == 0) {
        // The first band says the order: the top one, or the bottom one for rows coming up.
        s.Down = first > 0;
        s.Base = s.Down ? s.Sh - static_cast<int>(s.Passes->IntermediateRows) : 0;
      }
      s.MakeRoom(first, rows);
      FilterBand(*s.Passes, in, rows, first, s.Base);
      s.RowsFiltered += rows;
      if (s.Down)
        s.FilterReadyChunks(first, s.Sh);
      else
        s.FilterReadyChunks(0, first + rows);
    } else {
      FilterBand(*s.Passes, in, rows, first);
      s.RowsFiltered += rows;
    }
    return true;
  } catch (...) {
    s.Failed = true;
    return false;
  }
}

bool TRowResampler::Finish(TBitmap& destination) {
  if (!F || F->Failed || F->RowsFiltered != F->Sh)
    return false;
  try {
    // The rows are through: their ring makes room for the destination.
    std::vector<std::uint8_t>().swap(F->Ring);
    const TDefaultFloatMode mode;
    if (F->Windowed) {
      // Every chunk was filtered as its rows came; the vertical pass's progress and stop checks
      // come now, as they would have had it run whole.
      if (F->Done != F->Passes->Vertical.Chunks.size() ||
          !VerticalPass(F->Window, *F->Passes, nullptr))
        return false;
      destination = std::move(F->Destination);
      return true;
    }
    destination.SetSize(F->Dw, F->Dh, 24);
    return VerticalPass(F->Window, *F->Passes, &destination);
  } catch (...) {
    return false;
  }
}

long double RowResampleBytes(long double sw, long double sh, long double dw, long double dh) {
  const long double ring = MaxRingRows * (3 * sw + 8 + 63);
  long double bytes = FastResampleBytes(sw, sh, dw, dh) + ring;
  // With a window of the intermediate picture the rest of it is never held. The window is
  // found from the vertical lists themselves, prepared in the thread's workspace, where the
  // resampling that follows finds them ready; sides far past any photo's are not worth it.
  constexpr long double MaxListedSide = 1 << 16;
  if (sw < 1 || sh < 2 || dw < 1 || dh < 1 || sh > MaxListedSide || dh > MaxListedSide ||
      dw > MaxListedSide)
    return bytes;
  try {
    const TDefaultFloatMode mode;
    const TSimdKernel& kernel = SimdKernel(CurrentSimdLevel());
    const TLayout layout(kernel, static_cast<int>(dw));
    TWorkspaceInUse work;
    TAxis& vertical = work.Get().Vertical;
    PrepareVertical(vertical, layout, static_cast<int>(sh), static_cast<int>(dw),
                    static_cast<int>(dh));
    const auto rows =
        static_cast<long double>(WindowRows(vertical, layout.BandRows, static_cast<int>(sh)));
    bytes -= (3 * dw + 256) * (sh - rows);
  } catch (...) {
    // Counted whole, as it would then be held.
  }
  return bytes;
}

} // namespace quintaro
