// SPDX-License-Identifier: GPL-3.0-or-later
// Milliseconds of the four-channel resampler (premultiplied alpha) beside the three-channel one,
// on a 12-megapixel picture to 1920 pixels wide, at each instruction set this processor has.
//
//   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUINTARO_BENCH=ON
//   ninja -C build alpha_resample_bench && build/bench/alpha_resample_bench
#include "resample/Lanczos3.h"
#include "resample/Simd.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quintaro {
namespace {

constexpr int Sw = 4000, Sh = 3000, Dw = 1920, Dh = 1440;

// A photo-like picture of gradients, edges and noise; with Alpha, a cut-out: opaque inside an
// ellipse, transparent outside, a soft edge between, and a veil of partial alpha over a quarter.
TBitmap MakePhoto(bool alpha) {
  TBitmap b;
  b.SetSize(Sw, Sh, alpha ? 32 : 24);
  const int bytes = alpha ? 4 : 3;
  std::mt19937 random(12345);
  std::normal_distribution<float> noise(0, 12);
  for (int y = 0; y < Sh; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < Sw; ++x) {
      const float edge = ((x / 97 + y / 89) % 2) * 40.0f;
      const float base[3] = {128 + 100.0f * (x % 371) / 371, 255.0f * y / Sh, 255.0f * x / Sw};
      for (int c = 0; c < 3; ++c) {
        const float v = base[c] + edge + noise(random);
        row[bytes * x + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      if (alpha) {
        const double dx = (x - Sw / 2.0) / (0.45 * Sw), dy = (y - Sh / 2.0) / (0.45 * Sh);
        const double inside = std::clamp((1 - std::hypot(dx, dy)) * 40, 0.0, 1.0);
        const double veil = x < Sw / 2 && y < Sh / 2 ? 0.6 : 1.0;
        row[4 * x + 3] = static_cast<std::uint8_t>(std::lround(255 * inside * veil));
      }
    }
  }
  return b;
}

const TBitmap& Photo(bool alpha) {
  static const TBitmap three = MakePhoto(false), four = MakePhoto(true);
  return alpha ? four : three;
}

// Cold: as a batch's first picture, the working memory fresh and the weight lists built anew;
// otherwise as in a batch of same-sized pictures.
void Run(benchmark::State& state, bool alpha, TSimdLevel level, bool cold) {
  if (!SetSimdLevel(level)) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  state.SetLabel(SimdKernel(level).Name);
  TBitmap source = Photo(alpha), target;
  target.SetSize(Dw, Dh, alpha ? 32 : 24);
  for (auto _ : state) {
    if (cold) {
      ReleaseResampleBuffers();
      ReleaseAlphaResampleBuffers();
    }
    const bool ok =
        alpha ? Lanczos3ResampleAlpha(0, source, target) : Lanczos3Resample(0, source, target);
    if (!ok)
      state.SkipWithError("resampling failed");
    benchmark::DoNotOptimize(target.ScanLine(0));
    benchmark::ClobberMemory();
  }
  SetSimdLevel(BestSimdLevel());
  state.counters["src_MP/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * Sw * Sh / 1e6, benchmark::Counter::kIsRate);
}

// The machine may be shared: the fastest of several repetitions is the one least disturbed.
double Fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void RegisterAll() {
  const struct {
    const char* Name;
    TSimdLevel Level;
  } levels[] = {{"Avx512", TSimdLevel::Avx512},
                {"Avx2", TSimdLevel::Avx2},
                {"Sse2", TSimdLevel::Sse2},
                {"Generic", TSimdLevel::Generic}};
  for (const bool alpha : {false, true}) {
    const std::string kind = alpha ? "FourChannels/" : "ThreeChannels/";
    for (const auto& l : levels)
      benchmark::RegisterBenchmark((kind + l.Name + "/4000x3000To1920x1440").c_str(), Run, alpha,
                                   l.Level, false)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((kind + "Cold/4000x3000To1920x1440").c_str(), Run, alpha,
                                 BestSimdLevel(), true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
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
