// SPDX-License-Identifier: GPL-3.0-or-later
// The four-channel resampler against a plain double-precision reference written here (premultiply,
// the same weight lists, divide), at every instruction set this processor has; its fringes, its
// transparent pixels, its messages and its stop.
#include "platform/Messages.h"
#include "platform/Stop.h"
#include "resample/Lanczos3.h"
#include "resample/Simd.h"
#include "resample/Status.h"
#include "tests/TestUtil.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace quintaro {
namespace {

using TStatus = std::pair<std::intptr_t, std::intptr_t>; // WParam, LParam

// A window that records the status messages it is sent, and may act on each.
class TRecorder {
public:
  explicit TRecorder(std::function<void(const TMessage&)> also = {})
      : Handle(LocalMessageQueue().CreateWindow([this, also](const TMessage& m) {
          Seen.emplace_back(m.WParam, m.LParam);
          if (also)
            also(m);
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

struct TLevelGuard {
  ~TLevelGuard() { SetSimdLevel(BestSimdLevel()); }
};

// A 32-bit picture of seeded noise whose alpha comes in patches: fully transparent (with colours
// left in it, as editors leave them), opaque, and every value between.
TBitmap MakeNoise(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  TBitmap b;
  b.SetSize(width, height, 32);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < width; ++x, p += 4) {
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(random());
      const int patch = (x / 5 + 3 * (y / 4)) % 4;
      p[3] = patch == 0 ? 0 : patch == 1 ? 255 : static_cast<std::uint8_t>(random());
    }
  }
  return b;
}

double Byte(double v) {
  return v > 255 ? 255 : !(v >= 0) ? 0 : std::nearbyint(v);
}

// The reference: every step in double, nothing rounded before the end.
std::vector<std::uint8_t> Reference(const TBitmap& source, int dw, int dh) {
  const int sw = source.Width(), sh = source.Height();
  const std::vector<TWeightList> across = BuildWeightLists(dw, sw, AxisScale(sw, dw));
  const std::vector<TWeightList> down = BuildWeightLists(dh, sh, AxisScale(sh, dh));
  auto premultiplied = [&](int x, int y, int c) {
    const std::uint8_t* p = source.ScanLine(y) + 4 * x;
    return c == 3 ? static_cast<double>(p[3]) : static_cast<double>(p[c] * p[3]);
  };
  std::vector<double> middle(static_cast<std::size_t>(4 * dw * sh));
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (const TWeightEntry& e : across[static_cast<std::size_t>(x)].Entries)
          sum += e.Weight * premultiplied(e.SourceIndex, y, c);
        middle[static_cast<std::size_t>(4 * (y * dw + x) + c)] = sum;
      }
  auto weightSum = [](const TWeightList& list) {
    double sum = 0;
    for (const TWeightEntry& e : list.Entries)
      sum += e.Weight;
    return sum;
  };
  std::vector<std::uint8_t> out(static_cast<std::size_t>(4 * dw * dh));
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      double sum[4] = {};
      for (int c = 0; c < 4; ++c)
        for (const TWeightEntry& e : down[static_cast<std::size_t>(y)].Entries)
          sum[c] += e.Weight * middle[static_cast<std::size_t>(4 * (e.SourceIndex * dw + x) + c)];
      // The alpha as weights summing to 1 would give it.
      const double alpha = sum[3] / (weightSum(across[static_cast<std::size_t>(x)]) *
                                     weightSum(down[static_cast<std::size_t>(y)]));
      std::uint8_t* o = out.data() + 4 * (y * dw + x);
      o[3] = static_cast<std::uint8_t>(Byte(alpha));
      for (int c = 0; c < 3; ++c)
        o[c] = o[3] == 0 ? 0 : static_cast<std::uint8_t>(Byte(sum[c] / alpha));
    }
  return out;
}

TBitmap Resampled(const TBitmap& source, int dw, int dh, HWND window = 0) {
  TBitmap target;
  target.SetSize(dw, dh, 32);
  EXPECT_TRUE(Lanczos3ResampleAlpha(window, source, target));
  EXPECT_EQ(target.BitsPerPixel(), 32);
  return target;
}

struct TSize {
  int Sw, Sh, Dw, Dh;
};
std::ostream& operator<<(std::ostream& out, const TSize& s) {
  return out << s.Sw << "x" << s.Sh << " to " << s.Dw << "x" << s.Dh;
}

// Shrinking, enlarging, both at once, one side kept, sides of 1 pixel, narrow sources under wide
// filters, a band's rows and a strip's columns not filled, and a shrink whose lists are longer
// than a band.
TEST(Lanczos3Alpha, WithinOneLevelOfTheReferenceAtEveryInstructionSet) {
  const TLevelGuard guard;
  const TSize sizes[] = {
      {97, 61, 30, 20}, {13, 9, 40, 31},  {50, 40, 120, 13}, {50, 40, 50, 13}, {1, 1, 5, 3},
      {40, 1, 7, 1},    {1, 30, 1, 4},    {20, 20, 1, 1},    {3, 200, 2, 50},  {300, 2, 60, 5},
      {2, 2, 9, 9},     {70, 17, 67, 33}, {1000, 20, 9, 3},  {6, 300, 5, 130},
  };
  std::uint32_t seed = 1;
  for (const TSize& s : sizes) {
    SCOPED_TRACE(testing::Message() << s);
    const TBitmap source = MakeNoise(s.Sw, s.Sh, seed++);
    const std::vector<std::uint8_t> reference = Reference(source, s.Dw, s.Dh);
    std::vector<std::uint8_t> first;
    for (TSimdLevel level : Levels()) {
      SCOPED_TRACE(SimdKernel(level).Name);
      ASSERT_TRUE(SetSimdLevel(level));
      const TBitmap target = Resampled(source, s.Dw, s.Dh);
      std::vector<std::uint8_t> bytes;
      for (int y = 0; y < s.Dh; ++y)
        bytes.insert(bytes.end(), target.ScanLine(y), target.ScanLine(y) + 4 * s.Dw);
      for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_LE(std::abs(bytes[i] - reference[i]), 1)
            << "pixel " << i / 4 << " channel " << i % 4 << ": " << int{bytes[i]} << " against "
            << int{reference[i]};
      // Each lane takes the same steps at every instruction set.
      if (first.empty())
        first = bytes;
      else
        ASSERT_EQ(bytes, first);
    }
  }
}

// An opaque picture gives the three-channel resampler's colours within a level, and stays
// opaque. The colours keep to 40 .. 215, so that no ringing reaches 0 or 255, where the
// three-channel resampler clamps its intermediate picture and this one does not.
TEST(Lanczos3Alpha, OpaquePictureGivesTheThreeChannelColours) {
  const TSize sizes[] = {
      {97, 61, 30, 20}, {13, 9, 40, 31}, {400, 3, 33, 7}, {20, 20, 1, 1}, {9, 300, 27, 64}};
  for (const TSize& s : sizes) {
    SCOPED_TRACE(testing::Message() << s);
    TBitmap colours = test::MakePicture(s.Sw, s.Sh, 3, 60), opaque;
    opaque.SetSize(s.Sw, s.Sh, 32);
    for (int y = 0; y < s.Sh; ++y)
      for (int x = 0; x < s.Sw; ++x) {
        std::uint8_t* p = colours.ScanLine(y) + 3 * x;
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<std::uint8_t>(40 + p[c] * 175 / 255);
        std::copy_n(p, 3, opaque.ScanLine(y) + 4 * x);
        opaque.ScanLine(y)[4 * x + 3] = 255;
      }
    TBitmap three;
    three.SetSize(s.Dw, s.Dh, 24);
    ASSERT_TRUE(Lanczos3Resample(0, colours, three));
    const TBitmap four = Resampled(opaque, s.Dw, s.Dh);
    for (int y = 0; y < s.Dh; ++y)
      for (int x = 0; x < s.Dw; ++x) {
        const std::uint8_t* p = four.ScanLine(y) + 4 * x;
        ASSERT_EQ(p[3], 255) << x << "," << y;
        for (int c = 0; c < 3; ++c)
          ASSERT_LE(std::abs(p[c] - three.ScanLine(y)[3 * x + c]), 1)
              << x << "," << y << " channel " << c;
      }
  }
}

// A white disc with a soft edge on fully transparent black, shrunk and enlarged: every pixel that
// shows at all is as white as an all-white picture resampled by the three-channel resampler
// (whose weights' gain dims 255 by up to a few levels). Resampled without premultiplying, the
// same picture turns dark there.
TEST(Lanczos3Alpha, WhiteOnTransparentBlackHasNoDarkFringe) {
  const int side = 90;
  TBitmap disc;
  disc.SetSize(side, side, 32, true);
  TBitmap straight; // its colours alone, for the three-channel resampler
  straight.SetSize(side, side, 24, true);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double r = std::hypot(x - 44.5, y - 41.5);
      const double a = std::clamp((30 - r) / 3, 0.0, 1.0);
      if (a > 0) {
        std::fill_n(disc.ScanLine(y) + 4 * x, 3, std::uint8_t{255});
        disc.ScanLine(y)[4 * x + 3] = static_cast<std::uint8_t>(std::lround(255 * a));
        std::fill_n(straight.ScanLine(y) + 3 * x, 3, std::uint8_t{255});
      }
    }
  for (const int d : {23, 37, 64, 211}) {
    SCOPED_TRACE(testing::Message() << "to " << d);
    const TBitmap target = Resampled(disc, d, d);
    TBitmap plain, white = test::MakeUniform(side, side, 255, 255, 255), whiteTarget;
    plain.SetSize(d, d, 24);
    whiteTarget.SetSize(d, d, 24);
    ASSERT_TRUE(Lanczos3Resample(0, straight, plain));
    ASSERT_TRUE(Lanczos3Resample(0, white, whiteTarget));
    int visible = 0, darkWithout = 0;
    for (int y = 0; y < d; ++y)
      for (int x = 0; x < d; ++x) {
        const std::uint8_t* p = target.ScanLine(y) + 4 * x;
        if (p[3] == 0)
          continue;
        ++visible;
        for (int c = 0; c < 3; ++c)
          ASSERT_GE(p[c] + 1, whiteTarget.ScanLine(y)[3 * x + c])
              << x << "," << y << " alpha " << int{p[3]};
        darkWithout += plain.ScanLine(y)[3 * x] < 200;
      }
    EXPECT_GT(visible, d * d / 5);
    EXPECT_GT(darkWithout, 0) << "the fixture no longer shows a fringe";
  }
}

// Every pixel that comes out transparent has colour 0, whatever colours the transparent source
// pixels held; the same for a copy at equal sizes.
TEST(Lanczos3Alpha, TransparentPixelsHaveColourZero) {
  const TBitmap source = MakeNoise(61, 47, 9);
  for (const TSize& s : {TSize{61, 47, 20, 15}, TSize{61, 47, 130, 90}, TSize{61, 47, 61, 47}}) {
    SCOPED_TRACE(testing::Message() << s);
    const TBitmap target = Resampled(source, s.Dw, s.Dh);
    int transparent = 0;
    for (int y = 0; y < s.Dh; ++y)
      for (int x = 0; x < s.Dw; ++x) {
        const std::uint8_t* p = target.ScanLine(y) + 4 * x;
        if (p[3] != 0)
          continue;
        ++transparent;
        ASSERT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
      }
    EXPECT_GT(transparent, 0);
  }
  // Equal sizes keep every other pixel as it was.
  const TBitmap copy = Resampled(source, 61, 47);
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 61; ++x) {
      const std::uint8_t* p = source.ScanLine(y) + 4 * x;
      if (p[3] != 0) {
        ASSERT_TRUE(std::equal(p, p + 4, copy.ScanLine(y) + 4 * x)) << x << "," << y;
      }
    }
}

// The same status messages as the three-channel resampler for the same sizes, and the same
// answers where there is nothing to filter.
TEST(Lanczos3Alpha, PostsTheThreeChannelMessages) {
  for (const TSize& s : {TSize{300, 230, 170, 90}, TSize{17, 9, 50, 41}, TSize{5, 300, 1, 2},
                         TSize{40, 30, 0, 10}, TSize{40, 30, 40, 30}}) {
    SCOPED_TRACE(testing::Message() << s);
    TBitmap three = test::MakePicture(s.Sw, s.Sh), threeTarget, fourTarget;
    threeTarget.SetSize(s.Dw, s.Dh, 24);
    fourTarget.SetSize(s.Dw, s.Dh, 32);
    TRecorder threeWindow, fourWindow;
    ASSERT_TRUE(Lanczos3Resample(threeWindow.Handle, three, threeTarget));
    ASSERT_TRUE(Lanczos3ResampleAlpha(fourWindow.Handle, MakeNoise(s.Sw, s.Sh, 4), fourTarget));
    EXPECT_EQ(fourWindow.Seen, threeWindow.Seen);
  }
}

// Refused: a source that is not 32 bits. Stopped: a stop asked from a message ends the resampling
// before its next band, with a failure.
TEST(Lanczos3Alpha, RefusesOtherDepthsAndStopsBetweenBands) {
  TBitmap target;
  target.SetSize(10, 10, 32);
  EXPECT_FALSE(Lanczos3ResampleAlpha(0, test::MakePicture(20, 20), target));

  ClearStop();
  TRecorder window([](const TMessage& m) {
    if (m.WParam >= 10)
      RequestStop();
  });
  const TBitmap source = MakeNoise(400, 300, 5);
  target.SetSize(200, 150, 32);
  EXPECT_FALSE(Lanczos3ResampleAlpha(window.Handle, source, target));
  const bool stopped = StopRequested();
  ClearStop();
  EXPECT_TRUE(stopped);
  ASSERT_FALSE(window.Seen.empty());
  EXPECT_LT(window.Seen.back().first, 20) << "went on long after the stop";
  // And runs again once the stop is cleared.
  EXPECT_TRUE(Lanczos3ResampleAlpha(0, source, target));
}

} // namespace
} // namespace quintaro
