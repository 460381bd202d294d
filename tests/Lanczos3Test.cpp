// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler's arithmetic, checked against values worked out by hand for its edge cases.
#include "resample/Lanczos3.h"
#include "platform/Messages.h"
#include "resample/ImageFile.h"
#include "resample/Status.h"
#include "tests/TestUtil.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace quintaro {
namespace {

using test::MakePicture;
using test::MakeUniform;

// Every channel of every pixel of a 24-bit bitmap.
std::vector<int> Channels(const TBitmap& b) {
  // Reads 3 * Width bytes from each row through ScanLine, so it assumes 24 bits per pixel, skips
  // any row padding and lists channels row by row in memory order.
  std::vector<int> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < 3 * b.Width(); ++x)
      out.push_back(b.ScanLine(y)[x]);
  return out;
}

// The resampler's behaviour, held for the fast path and the literal one it is tested against.
using TResampler = bool (*)(HWND, TBitmap&, TBitmap&);
struct TPath {
  const char* Name;
  TResampler Run;
};

class Lanczos3Paths : public testing::TestWithParam<TPath> {
protected:
  bool Run(HWND window, TBitmap& source, TBitmap& target) {
    return GetParam().Run(window, source, target);
  }
  // The target is made 24-bit at the asked size before the call; a false return is only a
  // non-fatal failure, so the target is still returned and its pixels still checked.
  TBitmap Resample(TBitmap source, int width, int height, HWND window = 0) {
    TBitmap target;
    target.SetSize(width, height, 24);
    EXPECT_TRUE(Run(window, source, target));
    return target;
  }
};

// Every TEST_P of Lanczos3Paths runs twice, as .../Fast and .../Literal, so both paths must give
// the same numbers.
INSTANTIATE_TEST_SUITE_P(Lanczos3Resample, Lanczos3Paths,
                         testing::Values(TPath{"Fast", &Lanczos3Resample},
                                         TPath{"Literal", &Lanczos3ResampleLiteral}),
                         [](const testing::TestParamInfo<TPath>& info) { return info.param.Name; });

TEST(Lanczos3Kernel, TinyButNotZeroAtIntegersAndZeroFromThree) {
  EXPECT_EQ(NormalizedSinc(0), 1.0f);
  // pi is rounded to a float before the sine, so sinc(1) is about -2.8e-8, not 0.
  EXPECT_NEAR(NormalizedSinc(1), -2.8e-8, 0.1e-8);
  // The kernel inherits sinc's rounding: at distances 1 and 2 it is a tiny nonzero value, below
  // 1e-7 at 1, which is why enlarging keeps those taps.
  EXPECT_NE(Lanczos3Kernel(1), 0.0f);
  EXPECT_NE(Lanczos3Kernel(2), 0.0f);
  EXPECT_LT(std::fabs(Lanczos3Kernel(1)), 1e-7f);
  EXPECT_EQ(Lanczos3Kernel(3), 0.0f);
  EXPECT_EQ(Lanczos3Kernel(-3.5f), 0.0f);
  EXPECT_EQ(Lanczos3Kernel(0), 1.0f);
  EXPECT_EQ(Lanczos3Kernel(0.5f), Lanczos3Kernel(-0.5f));
}

TEST(ClampToByte, RoundsHalvesToEvenAndClamps) {
  // Halves go to the even neighbour, so 253.5 and 254.5 both give 254 and 0.5 gives 0; values
  // below 0 give 0 and above 255 give 255.
  const struct {
    float In;
    int Out;
  } cases[] = {{253.5f, 254}, {254.5f, 254}, {0.5f, 0},     {1.5f, 2},  {-0.4f, 0},
               {-3, 0},       {255, 255},    {255.2f, 255}, {300, 255}, {127.49f, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(ClampToByte(c.In), c.Out);
  }
}

TEST(WeightLists, ShrinkingHundredToFifty) {
  // The scale lines up the first and last pixel centres of both sides: (50 - 1) / (100 - 1), not
  // 50 / 100.
  const float scale = AxisScale(100, 50);
  EXPECT_EQ(scale, 49.0f / 99.0f);
  const auto lists = BuildWeightLists(50, 100, scale);
  const TWeightList& first = lists[0];
  // Shrinking widens the reach to 3 / scale, about 6.06 source pixels, so target 0, centred on
  // source 0, takes offsets -6 to 6: 13 taps, where offset -k reads index k.
  ASSERT_EQ(first.Count, 13);
  const int expected[] = {6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  double sum = 0;
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(first.Entries[k].SourceIndex, expected[k]) << "tap " << k;
    sum += first.Entries[k].Weight;
  }
  // The centre tap weighs the kernel's 1 times the scale.
  EXPECT_NEAR(first.Entries[6].Weight, scale, 1e-6);
  // The weights are not normalised: about 0.3 percent short of 1.
  EXPECT_GT(1 - sum, 0.002);
  EXPECT_LT(1 - sum, 0.004);
  // At the far end the reflection is about the outer border: index 100 reads 99.
  const TWeightList& last = lists[49];
  // Target 49 maps to source 49 / scale = 99, the last pixel, so the centre tap and the one after
  // it both read 99.
  EXPECT_EQ(last.Entries[last.Count / 2].SourceIndex, 99);
  EXPECT_EQ(last.Entries[last.Count / 2 + 1].SourceIndex, 99);
}

TEST(WeightLists, EnlargingKeepsTinyTapsAndDropsZeroOnes) {
  // Here the scale is (19 - 1) / (10 - 1) = 2, so target 0 lands on source 0 and target 18 on
  // source 9, and the reach stays 3 source pixels.
  const auto lists = BuildWeightLists(19, 10, AxisScale(10, 19));
  // Centre 0 on a source pixel: distances 1 and 2 weigh almost nothing but stay, 3 is dropped.
  ASSERT_EQ(lists[0].Count, 5);
  const int expected[] = {2, 1, 0, 1, 2};
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(lists[0].Entries[k].SourceIndex, expected[k]);
  EXPECT_EQ(lists[0].Entries[2].Weight, 1.0f);
  // The last position reflects about the outer border: 10 reads 9, 11 reads 8.
  const TWeightList& last = lists[18];
  ASSERT_EQ(last.Count, 5);
  EXPECT_EQ(last.Entries[3].SourceIndex, 9);
  EXPECT_EQ(last.Entries[4].SourceIndex, 8);
}

TEST_P(Lanczos3Paths, UniformPicturesComeOutSlightlyDarker) {
  // A shrinking pass scales a flat value by the weight sum, about 0.997, then rounds: 200 gives
  // about 199.4, so 199, and a second pass about 198.4, so 198; 255 gives 254, then 253.
  const struct { int Value, AfterHorizontal, After; } cases[] = {{200, 199, 198}, {255, 254, 253}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    const auto v = static_cast<std::uint8_t>(c.Value);
    for (int channel : Channels(Resample(MakeUniform(100, 100, v, v, v), 50, 100)))
      ASSERT_EQ(channel, c.AfterHorizontal);
    for (int channel : Channels(Resample(MakeUniform(100, 100, v, v, v), 50, 50)))
      ASSERT_EQ(channel, c.After);
  }
}

TEST_P(Lanczos3Paths, EnlargingByExactlyTwoAlternates) {
  const TBitmap out = Resample(MakeUniform(10, 10, 200, 200, 200), 19, 19);
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 19; ++x) {
      // Even columns sit on a source pixel and keep 200; odd ones fall half-way, where the weights
      // sum short enough of 1 to give 199. Row 1 is half-way vertically and loses one more.
      const int expected = (x % 2 == 0 ? 200 : 199) - row;
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(out.ScanLine(row)[3 * x + c], expected) << "row " << row << " column " << x;
    }
}

TEST_P(Lanczos3Paths, ProgressPostsEachPercentOnceInOrder) {
  std::vector<std::pair<std::intptr_t, std::intptr_t>> seen;
  TLocalMessageQueue& queue = LocalMessageQueue();
  const HWND window = queue.CreateWindow([&](const TMessage& m) {
    EXPECT_EQ(m.Msg, WM_RESAMPLESTATUS);
    seen.emplace_back(m.WParam, m.LParam);
  });
  Resample(MakePicture(100, 100), 50, 50, window);
  // Destroyed before the checks, so no message can reach the lambda once seen has gone out of
  // scope.
  queue.DestroyWindow(window);
  // The percentages 1 to 99 arrive once each and in order as WParam, each with LParam 1; neither 0
  // nor 100 is posted.
  ASSERT_EQ(seen.size(), 99u);
  for (std::size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].first, static_cast<std::intptr_t>(k + 1));
    EXPECT_EQ(seen[k].second, 1);
  }
  // ResampleProgress is shared state that outlives the call: the totals record 50 columns and 100
  // rows, and the done counts reach them.
  const TResampleProgress& p = ResampleProgress();
  EXPECT_EQ(p.TotalColumns, 50);
  EXPECT_EQ(p.TotalRows, 100);
  EXPECT_EQ(p.ColumnsDone, 50);
  EXPECT_EQ(p.RowsDone, 100);
}

TEST_P(Lanczos3Paths, EqualSizesCopyInAnyFormatWithoutTouchingProgress) {
  // Every field is set to 7 so that a record the copy leaves alone can be told from a reset one.
  ResampleProgress() = {7, 7, 7, 7, 7};
  TBitmap source;
  source.SetSize(5, 3, 8);
  source.Palette = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      source.ScanLine(y)[x] = static_cast<std::uint8_t>((x + y) % 2);
  TBitmap target;
  // The target is made 24-bit on purpose: with equal sizes the source is copied as it is, so the
  // target comes back 8-bit with the source's palette.
  target.SetSize(5, 3, 24);
  ASSERT_TRUE(Run(0, source, target));
  EXPECT_EQ(target.BitsPerPixel(), 8);
  EXPECT_EQ(target.Palette, source.Palette);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(target.ScanLine(y)[x], source.ScanLine(y)[x]);
  EXPECT_EQ(ResampleProgress().LastPercent, 7);
}

TEST_P(Lanczos3Paths, EmptySourceLeavesDestinationAndResetsProgress) {
  ResampleProgress() = {7, 7, 7, 7, 7};
  TBitmap source;
  TBitmap target = MakeUniform(4, 4, 9, 9, 9);
  // An empty source still counts as success: the target keeps its pixels, and progress is reset
  // with the target's width of 4 columns and the source's 0 rows.
  ASSERT_TRUE(Run(0, source, target));
  EXPECT_EQ(Channels(target), Channels(MakeUniform(4, 4, 9, 9, 9)));
  const TResampleProgress& p = ResampleProgress();
  EXPECT_EQ(p.TotalColumns, 4);
  EXPECT_EQ(p.TotalRows, 0);
  EXPECT_EQ(p.LastPercent, 0);
}

// Sides of one pixel and sources narrower than the filter's reach give real averages: a
// uniform picture stays (almost) uniform, and a two-valued one stays between its values.
TEST_P(Lanczos3Paths, TinyAndNarrowSidesGiveRealPictures) {
  const struct {
    int Sw, Sh, Dw, Dh;
  } cases[] = {{1, 1, 4, 4},    {5, 1, 3, 7}, {1, 5, 8, 2},       {100, 3, 1, 1}, {3, 100, 2, 1},
               {200, 2, 50, 1}, {2, 2, 9, 9}, {4000, 10, 100, 1}, {7, 7, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Sw << "x" << c.Sh << " to " << c.Dw << "x" << c.Dh);
    for (int channel : Channels(Resample(MakeUniform(c.Sw, c.Sh, 120, 120, 120), c.Dw, c.Dh))) {
      ASSERT_GE(channel, 115);
      ASSERT_LE(channel, 121);
    }
    TBitmap stripes;
    stripes.SetSize(c.Sw, c.Sh, 24);
    // Channels alternate between 40 and 200 from pixel to pixel along rows and columns; the bounds
    // leave 20 beyond each value for the kernel's negative lobes.
    for (int y = 0; y < c.Sh; ++y)
      for (int x = 0; x < 3 * c.Sw; ++x)
        stripes.ScanLine(y)[x] = (x / 3 + y) % 2 ? 200 : 40;
    for (int channel : Channels(Resample(stripes, c.Dw, c.Dh))) {
      ASSERT_GE(channel, 20);
      ASSERT_LE(channel, 220);
    }
  }
}

// The quotient comes before the product: 3 / 10 * 95 lies just above 28.5 and gives 29, where
// 3 * 95 / 10 would be 28.5 exactly and give 28.
TEST(TargetSize, LongerSideBecomesSizeShorterRoundsHalvesToEven) {
  // Halves show the rounding: 500 / 1000 * 5 = 2.5 gives 2, * 7 = 3.5 gives 4, 23 / 40 * 100 =
  // 57.5 gives 58; 4000 by 10 at 100 would give 0.25, yet the short side comes out as 1.
  const struct {
    int W, H, Size, Tw, Th;
  } cases[] = {
      {3000, 2000, 800, 800, 533}, {2000, 3000, 800, 533, 800}, {1000, 1000, 800, 800, 800},
      {100, 50, 400, 400, 200},    {1000, 500, 5, 5, 2},        {1000, 500, 7, 7, 4},
      {1000, 500, 3, 3, 2},        {40, 23, 100, 100, 58},      {4000, 10, 100, 100, 1},
      {10, 4000, 100, 1, 100},     {10, 3, 95, 95, 29},         {3, 10, 95, 29, 95},
      {10, 3, 175, 175, 53}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " size " << c.Size);
    int tw = 0, th = 0;
    TargetSize(c.W, c.H, c.Size, tw, th);
    EXPECT_EQ(tw, c.Tw);
    EXPECT_EQ(th, c.Th);
  }
}

} // namespace
} // namespace quintaro
