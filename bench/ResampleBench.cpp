// SPDX-License-Identifier: GPL-3.0-or-later
// Megapixels per second of the resampler: the fast path at each instruction set this processor
// has, and the literal path it must match, shrinking a 24-megapixel photo and enlarging 2x.
//
//   cmake -S . -B build-fast -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUINTARO_BENCH=ON
//   ninja -C build-fast resample_bench && build-fast/bench/resample_bench
#include "resample/Lanczos3.h"
#include "resample/Simd.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace quintaro {
namespace {

struct TCase {
  int Sw, Sh, Dw, Dh;
};
constexpr TCase Shrink{6000, 4000, 1920, 1280};
constexpr TCase Enlarge{1000, 750, 2000, 1500};

// A photo-like picture: smooth gradients, a pattern of edges and noise.
TBitmap MakePhoto(int width, int height) {
  TBitmap b;
  b.SetSize(width, height, 24);
  std::mt19937 random(12345);
  std::normal_distribution<float> noise(0, 12);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const float edge = ((x / 97 + y / 89) % 2) * 40.0f;
      const float base[3] = {128 + 100.0f * (x % 371) / 371, 255.0f * y / height,
                             255.0f * x / width};
      for (int c = 0; c < 3; ++c) {
        const float v = base[c] + edge + noise(random);
        row[3 * x + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return b;
}

// Made once per size: the benchmark library calls a benchmark several times.
const TBitmap& Photo(int width, int height) {
  static TBitmap shrink = MakePhoto(Shrink.Sw, Shrink.Sh),
                 enlarge = MakePhoto(Enlarge.Sw, Enlarge.Sh);
  return width == Shrink.Sw && height == Shrink.Sh ? shrink : enlarge;
}

// Cold: every picture as if it were the process's first, its working memory fresh and its
// weight lists built anew (a batch of one photo); otherwise as in a batch of same-sized photos.
void Run(benchmark::State& state, const TCase& c, bool literal, bool cold = false) {
  TBitmap source = Photo(c.Sw, c.Sh);
  TBitmap target;
  target.SetSize(c.Dw, c.Dh, 24);
  for (auto _ : state) {
    if (cold)
      ReleaseResampleBuffers();
    const bool ok =
        literal ? Lanczos3ResampleLiteral(0, source, target) : Lanczos3Resample(0, source, target);
    if (!ok)
      state.SkipWithError("resampling failed");
    benchmark::DoNotOptimize(target.ScanLine(0));
    benchmark::ClobberMemory();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["src_MP/s"] =
      benchmark::Counter(n * c.Sw * c.Sh / 1e6, benchmark::Counter::kIsRate);
  state.counters["dst_MP/s"] =
      benchmark::Counter(n * c.Dw * c.Dh / 1e6, benchmark::Counter::kIsRate);
}

void Fast(benchmark::State& state, const TCase& c, TSimdLevel level, bool cold) {
  if (!SetSimdLevel(level)) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  state.SetLabel(SimdKernel(level).Name);
  Run(state, c, false, cold);
  SetSimdLevel(BestSimdLevel());
}

void Literal(benchmark::State& state, const TCase& c) {
  Run(state, c, true);
}

// The machine may be shared: the fastest of several repetitions is the one least disturbed.
double Fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void RegisterAll() {
  const struct {
    const char* Name;
    TCase Case;
  } cases[] = {{"Shrink6000x4000To1920x1280", Shrink}, {"Enlarge1000x750To2000x1500", Enlarge}};
  const struct {
    const char* Name;
    TSimdLevel Level;
  } levels[] = {{"Avx512", TSimdLevel::Avx512},
                {"Avx2", TSimdLevel::Avx2},
                {"Sse2", TSimdLevel::Sse2},
                {"Generic", TSimdLevel::Generic}};
  for (const auto& c : cases) {
    for (const auto& l : levels)
      benchmark::RegisterBenchmark((std::string("Fast/") + l.Name + "/" + c.Name).c_str(), Fast,
                                   c.Case, l.Level, false)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((std::string("FastCold/") + c.Name).c_str(), Fast, c.Case,
                                 BestSimdLevel(), true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->ComputeStatistics("min", Fastest);
    // The literal path takes seconds per picture: a few runs are enough.
    benchmark::RegisterBenchmark((std::string("Literal/") + c.Name).c_str(), Literal, c.Case)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2)
        ->ComputeStatistics("min", Fastest);
  }
}

} // namespace
} // namespace quintaro

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quintaro::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
