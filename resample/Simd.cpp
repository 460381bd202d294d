// SPDX-License-Identifier: GPL-3.0-or-later
// The filter kernels' shared parts: the plain transpositions, and the choice of the kernel of an
// instruction set.
#include "resample/Simd.h"
#include <algorithm>
#include <atomic>
#include <cstring>

namespace quintaro {

namespace {

// -1: the best level; otherwise the level tests or benchmarks chose.
std::atomic<int> ChosenLevel{-1};

} // namespace

// Column by column, so that Band is written in order while the rows are read as so many
// sequential streams, which are prefetched: that many streams at once are more than the processor
// follows by itself. Pixels move as 4-byte words whose fourth byte is overwritten next (or lands
// in a spare byte).
void GatherColumns(const std::uint8_t* const* in, int rows, int width, int c0, int c1,
                   std::uint8_t* band, std::size_t pitch) {
  std::uint8_t* out = band;
  const int whole = std::min(c1, width - 1); // a row may end right after its last pixel
  for (int c = c0; c < whole; ++c, out += pitch) {
    if ((c - c0) % 16 == 0)
      for (int k = 0; k < rows; ++k)
        __builtin_prefetch(in[k] + 3 * c + 512);
    for (int k = 0; k < rows; ++k)
      std::memcpy(out + 3 * k, in[k] + 3 * c, 4);
  }
  if (c1 == width)
    for (int k = 0; k < rows; ++k)
      std::memcpy(out + 3 * k, in[k] + 3 * (width - 1), 3);
}

// In blocks of columns that keep both sides in the first-level cache. The fourth byte of each
// pixel is overwritten next; the last one's lands in the row's spare bytes.
void ScatterColumns(const std::uint8_t* band, std::size_t pitch, int width, int rows,
                    std::uint8_t* const* out) {
  constexpr int block = 64;
  for (int i0 = 0; i0 < width; i0 += block) {
    const int i1 = std::min(width, i0 + block);
    for (int k = 0; k < rows; ++k)
      for (int i = i0; i < i1; ++i)
        std::memcpy(out[k] + 3 * i, band + i * pitch + 3 * k, 4);
  }
}

const TSimdKernel& SimdKernel(TSimdLevel level) {
#if defined(__x86_64__)
  switch (level) {
  case TSimdLevel::Avx512:
    return Avx512Kernel;
  case TSimdLevel::Avx2:
    return Avx2Kernel;
  case TSimdLevel::Sse2:
    return Sse2Kernel;
  case TSimdLevel::Generic:
    break;
  }
#else
  (void)level;
#endif
  return GenericKernel;
}

TSimdLevel BestSimdLevel() {
#if defined(__x86_64__)
  static const TSimdLevel best = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
      return TSimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2"))
      return TSimdLevel::Avx2;
    return TSimdLevel::Sse2;
  }();
  return best;
#else
  return TSimdLevel::Generic;
#endif
}

TSimdLevel CurrentSimdLevel() {
  const int chosen = ChosenLevel.load(std::memory_order_relaxed);
  return chosen < 0 ? BestSimdLevel() : static_cast<TSimdLevel>(chosen);
}

bool SetSimdLevel(TSimdLevel level) {
  if (static_cast<int>(level) > static_cast<int>(BestSimdLevel()))
    return false;
  ChosenLevel.store(level == BestSimdLevel() ? -1 : static_cast<int>(level),
                    std::memory_order_relaxed);
  return true;
}

} // namespace quintaro
