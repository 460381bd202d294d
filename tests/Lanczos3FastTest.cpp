// SPDX-License-Identifier: GPL-3.0-or-later
// The fast resampler against the literal one: the same bytes and the same status messages, on
// seeded random pictures and sizes at every instruction set this processor has, on the whole
// picture and fed row by row from either end, and the kernels' long double step where a double
// sum rounds twice.
//
// CI runs a few hundred cases; QUINTARO_DIFF_CASES=N runs N (bench/differential.sh runs many
// thousands), QUINTARO_DIFF_SEED=S starts from another seed.
#include "platform/Messages.h"
#include "resample/Lanczos3.h"
#include "resample/Simd.h"
#include "resample/Status.h"
#include "tests/TestUtil.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace quintaro {
namespace {

using TStatus = std::pair<std::intptr_t, std::intptr_t>; // WParam, LParam

// A window that records the status messages it is sent.
class TRecorder {
public:
  TRecorder()
      : Handle(LocalMessageQueue().CreateWindow([this](const TMessage& m) {
          EXPECT_EQ(m.Msg, WM_RESAMPLESTATUS);
          Seen.emplace_back(m.WParam, m.LParam);
        })) {}
  ~TRecorder() { LocalMessageQueue().DestroyWindow(Handle); }
  const HWND Handle;
  std::vector<TStatus> Seen;
};

std::vector<TSimdLevel> Levels() {
  std::vector<TSimdLevel> levels;
  for (TSimdLevel level :
       {TSimdLevel::Generic, TSimdLevel::Sse2, TSimdLevel::Avx2, TSimdLevel::Avx512})
    if (static_cast<int>(level) <= static_cast<int>(BestSimdLevel()) &&
        SimdKernel(level).Level == level)
      levels.push_back(level);
  return levels;
}

// Restores the best instruction set when a test ends.
struct TLevelGuard {
  ~TLevelGuard() { SetSimdLevel(BestSimdLevel()); }
};

enum TContent { Noise, Photo, Uniform, Extremes, Stripes };

struct TCase {
  int Sw, Sh, Dw, Dh;
  TContent Content;
  int Bits; // of the source: 24, or 8 (palette) or 32 to go through the widening too
  std::uint32_t Seed;
};

std::ostream& operator<<(std::ostream& out, const TCase& c) {
  return out << c.Sw << "x" << c.Sh << " to " << c.Dw << "x" << c.Dh << " content " << c.Content
             << " bits " << c.Bits << " seed " << c.Seed;
}

TBitmap MakeSource(const TCase& c) {
  std::mt19937 random(c.Seed);
  TBitmap b;
  if (c.Content == Photo && c.Bits == 24)
    return test::MakePicture(c.Sw, c.Sh, c.Seed, 30);
  b.SetSize(c.Sw, c.Sh, c.Bits);
  const int value = static_cast<int>(random() % 256);
  for (int y = 0; y < c.Sh; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (std::size_t x = 0; x < TBitmap::RowBytes(c.Sw, c.Bits); ++x) {
      switch (c.Content) {
      case Uniform:
        row[x] = static_cast<std::uint8_t>(value);
        break;
      case Extremes:
        row[x] = random() % 2 ? 255 : 0;
        break;
      case Stripes:
        row[x] = static_cast<std::uint8_t>((x / 3 + y) % 2 ? 255 : value);
        break;
      default:
        row[x] = static_cast<std::uint8_t>(random());
        break;
      }
    }
  }
  if (c.Bits == 8)
    for (int i = 0; i < 256; ++i)
      b.Palette.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(i),
                           static_cast<std::uint8_t>(255 - i), 0});
  return b;
}

// Sizes that keep the literal resampler to a few milliseconds a case: sides from 1 pixel to a
// few hundred (now and then a few thousand), shrinking to a single pixel and enlarging up to 4x,
// narrow sources, one side kept.
TCase RandomCase(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto sourceSide = [&] {
    const int kind = pick(0, 99);
    if (kind < 2)
      return pick(2049, 6000); // lists too long to widen: filtered from bytes
    return kind < 12   ? pick(1, 3)
           : kind < 60 ? pick(4, 60)
           : kind < 90 ? pick(61, 250)
                       : pick(251, 900);
  };
  auto destinationSide = [&](int source) {
    switch (pick(0, 5)) {
    case 0:
      return pick(1, 3);
    case 1:
      return source;
    case 2:
      return pick(source, 4 * source);
    default:
      return pick(1, source);
    }
  };
  TCase c{};
  c.Seed = seed;
  for (;;) {
    c.Sw = sourceSide();
    c.Sh = sourceSide();
    c.Dw = destinationSide(c.Sw);
    c.Dh = destinationSide(c.Sh);
    const double work = static_cast<double>(c.Sh) * c.Dw * (c.Dw < c.Sw ? 6.0 * c.Sw / c.Dw : 7) +
                        static_cast<double>(c.Dw) * c.Dh * (c.Dh < c.Sh ? 6.0 * c.Sh / c.Dh : 7);
    if (work < 1.5e6)
      break;
  }
  const int content = pick(0, 9);
  c.Content = content < 4    ? Noise
              : content < 7  ? Photo
              : content == 7 ? Uniform
              : content == 8 ? Extremes
                             : Stripes;
  const int bits = pick(0, 9);
  c.Bits = bits == 0 ? 8 : bits == 1 ? 32 : 24;
  return c;
}

// The row-fed resampler on Source's rows, widened as a reader widens them, put AtOnce at a time
// (all asked for before any is put, as a decoder asks for a row group) from the top down or from
// the bottom up.
bool FeedRows(HWND window, const TBitmap& source, TBitmap& destination, bool bottomFirst,
              int atOnce) {
  TRowResampler rows(window);
  if (!rows.Begin(source.Width(), source.Height(), destination.Width(), destination.Height()))
    return false;
  const int h = source.Height();
  for (int first = 0; first < h; first += atOnce) {
    const int count = std::min(atOnce, h - first);
    std::vector<int> ys;
    for (int i = 0; i < count; ++i) {
      const int y = bottomFirst ? h - 1 - (first + i) : first + i;
      source.WidenRow(source.ScanLine(y), rows.Row(y));
      ys.push_back(y);
    }
    for (const int y : ys)
      if (!rows.Put(y))
        return false;
  }
  return rows.Finish(destination);
}

// What the comparisons covered.
struct TTally {
  std::uint64_t Cases = 0, Bytes = 0, Messages = 0;
};

// Both resamplers on copies of the same source; the destinations, results, progress states and
// message sequences must be the same.
void ExpectSame(const TCase& c, TSimdLevel level, bool window, TTally* tally = nullptr) {
  SCOPED_TRACE(testing::Message() << c << " " << SimdKernel(level).Name
                                  << (window ? " with window" : ""));
  ASSERT_TRUE(SetSimdLevel(level));
  const TBitmap source = MakeSource(c);
  TBitmap literalSource = source, fastSource = source;
  TBitmap literal, fast;
  literal.SetSize(c.Dw, c.Dh, 24);
  fast.SetSize(c.Dw, c.Dh, 24);
  for (int y = 0; y < c.Dh; ++y) { // the same start, so that untouched pixels compare too
    std::fill_n(literal.ScanLine(y), literal.Stride(), std::uint8_t{7});
    std::fill_n(fast.ScanLine(y), fast.Stride(), std::uint8_t{7});
  }
  TRecorder literalWindow, fastWindow;
  const bool literalOk =
      Lanczos3ResampleLiteral(window ? literalWindow.Handle : 0, literalSource, literal);
  const TResampleProgress literalProgress = ResampleProgress();
  const bool fastOk = Lanczos3Resample(window ? fastWindow.Handle : 0, fastSource, fast);
  const TResampleProgress fastProgress = ResampleProgress();

  EXPECT_EQ(fastOk, literalOk);
  EXPECT_EQ(fastWindow.Seen, literalWindow.Seen);
  EXPECT_EQ(fastProgress.ColumnsDone, literalProgress.ColumnsDone);
  EXPECT_EQ(fastProgress.RowsDone, literalProgress.RowsDone);
  EXPECT_EQ(fastProgress.LastPercent, literalProgress.LastPercent);
  ASSERT_EQ(fast.Width(), literal.Width());
  ASSERT_EQ(fast.Height(), literal.Height());
  ASSERT_EQ(fast.BitsPerPixel(), literal.BitsPerPixel());
  const std::size_t rowBytes = TBitmap::RowBytes(fast.Width(), fast.BitsPerPixel());
  for (int y = 0; y < fast.Height(); ++y)
    for (std::size_t x = 0; x < rowBytes; ++x)
      ASSERT_EQ(fast.ScanLine(y)[x], literal.ScanLine(y)[x]) << "row " << y << " byte " << x;
  // Fed row by row, in either order, as readers feed it: the same bytes and messages.
  const bool fed = c.Sw > 0 && c.Sh > 0 && c.Dw > 0 && c.Dh > 0 && (c.Sw != c.Dw || c.Sh != c.Dh);
  for (const bool bottomFirst : {false, true}) {
    if (!fed)
      break;
    SCOPED_TRACE(bottomFirst ? "fed from the bottom up" : "fed from the top down");
    TBitmap rowFed;
    rowFed.SetSize(c.Dw, c.Dh, 24);
    TRecorder rowWindow;
    ASSERT_TRUE(FeedRows(window ? rowWindow.Handle : 0, source, rowFed, bottomFirst,
                         1 + static_cast<int>(c.Seed % MaxSinkRowsAhead)));
    EXPECT_EQ(rowWindow.Seen, literalWindow.Seen);
    EXPECT_EQ(ResampleProgress().RowsDone, literalProgress.RowsDone);
    for (int y = 0; y < rowFed.Height(); ++y)
      ASSERT_EQ(std::memcmp(rowFed.ScanLine(y), literal.ScanLine(y), 3 * std::size_t(c.Dw)), 0)
          << "row " << y; // the padding is no pixel, and writers set it
  }
  if (tally) {
    ++tally->Cases;
    tally->Bytes += rowBytes * static_cast<std::uint64_t>(fast.Height());
    tally->Messages += literalWindow.Seen.size();
  }
}

std::uint32_t EnvNumber(const char* name, std::uint32_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// The cases the random draw may miss: single pixels, narrow sources under wide filters, lists
// too long to widen (filtered from bytes), extreme values that make the sums ring past 0 and
// 255, sides of 0, enlarging by exactly 2 (centres on pixels: tiny weights, checked taps), tall
// pictures.
TEST(Lanczos3Fast, SameAsLiteralOnEdgeCases) {
  const TLevelGuard guard;
  const TCase cases[] = {
      {1, 1, 4, 4, Noise, 24, 1},
      {1, 1, 1, 2, Noise, 24, 2},
      {5, 1, 3, 7, Photo, 24, 3},
      {1, 5, 8, 2, Noise, 24, 4},
      {2, 2, 1, 1, Extremes, 24, 5},
      {2, 2, 9, 9, Extremes, 24, 6},
      {100, 3, 1, 1, Noise, 24, 7},
      {3, 100, 2, 1, Stripes, 24, 8},
      {200, 2, 50, 1, Noise, 24, 9},
      {4000, 10, 100, 1, Noise, 24, 10},
      {3000, 2, 1, 1, Noise, 24, 11},
      {2, 5000, 3, 2, Noise, 24, 12},
      {7, 7, 1, 1, Uniform, 24, 13},
      {10, 10, 19, 19, Uniform, 24, 14},
      {100, 100, 50, 50, Uniform, 24, 15},
      {64, 48, 127, 95, Photo, 24, 16},
      {33, 17, 65, 33, Extremes, 24, 17},
      {97, 61, 31, 200, Stripes, 24, 18},
      {50, 40, 0, 20, Noise, 24, 19},
      {50, 40, 20, 0, Noise, 24, 20},
      {0, 40, 20, 10, Noise, 24, 21},
      {40, 30, 40, 30, Noise, 8, 22},
      {45, 30, 90, 30, Noise, 8, 23},
      {45, 30, 45, 61, Noise, 32, 24},
      {3, 3, 300, 2, Photo, 24, 25},
      {600, 1, 7, 3, Noise, 24, 26},
      // Tall pictures, whose vertical pass the row-fed resampler runs in a window of the
      // intermediate rows: shrunk, enlarged, shrunk a hundred times, a partial last band.
      {300, 2001, 150, 700, Photo, 24, 27},
      {120, 901, 200, 1500, Noise, 24, 28},
      {50, 4000, 20, 40, Stripes, 24, 29},
  };
  for (TSimdLevel level : Levels())
    for (const TCase& c : cases)
      for (bool window : {false, true})
        ExpectSame(c, level, window);
}

TEST(Lanczos3Fast, SameAsLiteralOnRandomCases) {
  const TLevelGuard guard;
  const std::vector<TSimdLevel> levels = Levels();
  const std::uint32_t count = EnvNumber("QUINTARO_DIFF_CASES", 300);
  const std::uint32_t first = EnvNumber("QUINTARO_DIFF_SEED", 1);
  TTally tally;
  for (std::uint32_t k = 0; k < count && !HasFatalFailure(); ++k) {
    const std::uint32_t seed = first + k;
    ExpectSame(RandomCase(seed), levels[seed % levels.size()], seed % 3 == 0, &tally);
  }
  std::printf("compared %llu cases from seed %u: %llu destination bytes, %llu status messages\n",
              static_cast<unsigned long long>(tally.Cases), first,
              static_cast<unsigned long long>(tally.Bytes),
              static_cast<unsigned long long>(tally.Messages));
}

// The working memory kept between pictures: a large picture, a small one, the large one again
// and after giving the memory back, all as the literal resampler has them.
TEST(Lanczos3Fast, ReusedMemoryGivesTheSameResults) {
  const TLevelGuard guard;
  const TCase big{700, 500, 230, 160, Photo, 24, 31}, small{9, 7, 20, 3, Noise, 24, 32};
  ExpectSame(big, BestSimdLevel(), true);
  ExpectSame(small, BestSimdLevel(), true);
  ExpectSame(big, BestSimdLevel(), false);
  ReleaseResampleBuffers();
  ExpectSame(small, BestSimdLevel(), false);
  ExpectSame(big, BestSimdLevel(), true);
}

// A message handler that resamples another picture in the middle of a resampling (which the
// program never does, but nothing stops a handler): each resampler, nested in itself, must give
// what the literal one gives nested in itself, and the outer picture must not be disturbed.
TEST(Lanczos3Fast, ResamplingFromAMessageHandler) {
  using TResampler = bool (*)(HWND, TBitmap&, TBitmap&);
  struct TRun {
    TBitmap Outer, Inner;
    std::vector<TStatus> Seen;
  };
  auto run = [](TResampler resample) {
    TRun result;
    result.Outer.SetSize(150, 90, 24);
    result.Inner.SetSize(40, 70, 24);
    TBitmap outerSource = test::MakePicture(301, 203, 5),
            innerSource = test::MakePicture(90, 33, 6);
    bool nested = false;
    TLocalMessageQueue& queue = LocalMessageQueue();
    const HWND window = queue.CreateWindow([&](const TMessage& m) {
      result.Seen.emplace_back(m.WParam, m.LParam);
      if (m.WParam == 50 && !nested) {
        nested = true;
        EXPECT_TRUE(resample(0, innerSource, result.Inner));
      }
    });
    EXPECT_TRUE(resample(window, outerSource, result.Outer));
    queue.DestroyWindow(window);
    EXPECT_TRUE(nested);
    return result;
  };
  const TRun literal = run(&Lanczos3ResampleLiteral), fast = run(&Lanczos3Resample);
  EXPECT_EQ(fast.Seen, literal.Seen);
  for (const auto& [a, b] : {std::pair{&fast.Outer, &literal.Outer}, {&fast.Inner, &literal.Inner}})
    for (int y = 0; y < a->Height(); ++y)
      ASSERT_TRUE(std::equal(a->ScanLine(y), a->ScanLine(y) + 3 * a->Width(), b->ScanLine(y)))
          << "row " << y;
}

// The exact prefix on the weight lists of real axes: shrinking, enlarging, a single pixel, and
// enlarging by exactly 2, whose centres fall on pixels and give tiny weights at whole distances.
// Every step within ExactTaps sums exactly in double, whatever the bytes (the sum d = s + p is
// exact when d - s == p and d - p == s), and a list without weights below 2^-20 is exact
// throughout, so that only lists with tiny weights are checked tap by tap.
TEST(Lanczos3Fast, ExactPrefixHoldsOnRealWeightLists) {
  const struct {
    int N, Side;
  } axes[] = {{100, 351}, {7, 6000}, {1, 40}, {640, 480}, {201, 101}, {999, 500}};
  std::mt19937 random(7);
  bool sawTinyWeights = false;
  for (const auto& axis : axes) {
    const std::vector<TWeightList> lists =
        BuildWeightLists(axis.N, axis.Side, AxisScale(axis.Side, axis.N));
    for (std::size_t i = 0; i < lists.size(); ++i) {
      SCOPED_TRACE(testing::Message() << axis.Side << " to " << axis.N << ", list " << i);
      const TWeightList& list = lists[i];
      const auto count = static_cast<std::size_t>(list.Count);
      const std::int32_t exact = ExactTaps(list.Entries.data(), count);
      bool tiny = false;
      for (const TWeightEntry& entry : list.Entries)
        tiny = tiny || std::fabs(entry.Weight) < 0x1p-20f;
      sawTinyWeights = sawTinyWeights || tiny;
      if (!tiny) {
        EXPECT_EQ(exact, list.Count);
      }
      for (int trial = 0; trial < 20; ++trial) {
        float sum = 0;
        for (std::int32_t k = 0; k < exact; ++k) {
          const int byte = trial == 0 ? 255 : static_cast<int>(random() % 256);
          const double product = byte * static_cast<double>(list.Entries[k].Weight);
          const double d = sum + product;
          ASSERT_TRUE(d - sum == product && d - product == sum)
              << "tap " << k << " of " << exact << " exact, byte " << byte;
          sum = static_cast<float>(d);
        }
      }
    }
  }
  EXPECT_TRUE(sawTinyWeights);
}

// A midpoint after the exact prefix, through the whole fast resampler: one row of 324 pixels to
// 7, where the middle pixel's list starts with a tiny weight (on pixel 0), so that none of its
// taps is known exact. With these bytes the literal sum ends on 3.5, the byte 4; double steps
// checked nowhere would round the step of pixel 139 to even from a midpoint and end one float
// lower, on the byte 3.
TEST(Lanczos3Fast, MidpointAfterTheExactPrefixThroughTheWholeResampler) {
  const TLevelGuard guard;
  const struct {
    int Index, Byte;
  } pixels[] = {{0, 1}, {139, 160}, {140, 101}, {215, 3}, {321, 2}, {322, 1}};
  TBitmap source;
  source.SetSize(324, 1, 24, true);
  for (const auto& p : pixels)
    std::fill_n(source.ScanLine(0) + 3 * p.Index, 3, static_cast<std::uint8_t>(p.Byte));

  // The fixture is a real case: no exact prefix, and unchecked double steps give another byte.
  const std::vector<TWeightList> lists = BuildWeightLists(7, 324, AxisScale(324, 7));
  const TWeightList& list = lists[3];
  ASSERT_EQ(ExactTaps(list.Entries.data(), static_cast<std::size_t>(list.Count)), 0);
  float literal = 0, unchecked = 0;
  for (const TWeightEntry& entry : list.Entries) {
    const int byte = source.ScanLine(0)[3 * entry.SourceIndex];
    literal = static_cast<float>(literal + byte * static_cast<long double>(entry.Weight));
    unchecked = static_cast<float>(unchecked + byte * static_cast<double>(entry.Weight));
  }
  ASSERT_EQ(ClampToByte(literal), 4);
  ASSERT_EQ(ClampToByte(unchecked), 3);

  for (TSimdLevel level : Levels()) {
    SCOPED_TRACE(SimdKernel(level).Name);
    ASSERT_TRUE(SetSimdLevel(level));
    TBitmap literalSource = source, fastSource = source, literalRow, fastRow;
    literalRow.SetSize(7, 1, 24);
    fastRow.SetSize(7, 1, 24);
    ASSERT_TRUE(Lanczos3ResampleLiteral(0, literalSource, literalRow));
    ASSERT_TRUE(Lanczos3Resample(0, fastSource, fastRow));
    EXPECT_EQ(literalRow.ScanLine(0)[9], 4);
    EXPECT_TRUE(std::equal(fastRow.ScanLine(0), fastRow.ScanLine(0) + 21, literalRow.ScanLine(0)));
  }
}

// A step where rounding the double sum to float is not rounding the exact sum: s = 0.5, then
// 205 times w = (2^31 + 2) 2^-56 / 205 adds 2^-25 + 2^-55. The double sum drops the 2^-55 and
// lands on the midpoint 0.5 + 2^-25, which rounds to even, 0.5, then to the byte 0; the x87 sum
// keeps it and gives 0.5 + 2^-24, the byte 1. Every kernel must take the long double step.
TEST(Lanczos3Fast, KernelsRedoADoubleRoundingInLongDouble) {
  const double tiny = 10475530 * 0x1p-56;
  ASSERT_EQ(static_cast<double>(static_cast<float>(tiny)), tiny);
  const float literal = static_cast<float>(0.5L + 205 * static_cast<long double>(tiny));
  ASSERT_EQ(literal, 0.5f + 0x1p-24f);
  ASSERT_EQ(static_cast<float>(0.5 + 205 * tiny), 0.5f); // what an unchecked double step gives
  ASSERT_EQ(ClampToByte(literal), 1);

  for (TSimdLevel level : Levels()) {
    const TSimdKernel& kernel = SimdKernel(level);
    SCOPED_TRACE(kernel.Name);
    const std::size_t lanes = static_cast<std::size_t>(kernel.BlockLanes) + 5;
    const std::size_t pitch = 2 * static_cast<std::size_t>(kernel.BlockLanes) + 8;
    std::vector<std::uint8_t> bytes(2 * pitch, 0);
    std::fill_n(bytes.begin(), pitch, 1);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(pitch), pitch, 205);
    std::vector<double> widened(bytes.begin(), bytes.end());
    const TTap taps[] = {{0, 0.5}, {static_cast<std::ptrdiff_t>(pitch), tiny}};
    std::vector<std::uint8_t> out(lanes, 9);
    kernel.FilterBytes(bytes.data(), 0, taps, 2, 0, lanes, out.data());
    EXPECT_EQ(out, std::vector<std::uint8_t>(lanes, 1));
    std::fill(out.begin(), out.end(), 9);
    kernel.FilterDoubles(widened.data(), 0, taps, 2, 1, lanes, out.data());
    EXPECT_EQ(out, std::vector<std::uint8_t>(lanes, 1));
    // Marked exact (which it is not), the step is done in double: the fixture is a real case.
    kernel.FilterDoubles(widened.data(), 0, taps, 2, 2, lanes, out.data());
    EXPECT_EQ(out, std::vector<std::uint8_t>(lanes, 0));
  }
}

} // namespace
} // namespace quintaro
