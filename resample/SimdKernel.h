// SPDX-License-Identifier: GPL-3.0-or-later
// The filter kernel, written once over a vector of doubles; each Simd*.cpp file includes it after
// choosing its instruction set and defining its vector type V.
//
// V gives: D (W doubles), W, Zero(), Splat(const double*), Load(const uint8_t*) (W bytes
// widened to doubles), Load(const double*), Load(const float*) (W floats widened to doubles), Mul,
// Add, ToFloat (each lane rounded to float, halves to even, and widened back), Suspect(d, s, p)
// (true when the double sum d = s + p of some lane may round to a float other than the x87 sum's;
// see Lanczos3Fast.cpp), Store(D, double*), Store(D, float*) (each lane rounded to float, halves
// to even) and Put(D, uint8_t*) (ClampToByte of W lanes into W bytes).
//
// The taps are summed in list order for every lane: vectors run across pixels and channels,
// never across taps. Everything is in an unnamed namespace so that each file's copy, compiled
// for its own instruction set, stays its own.
#pragma once
#include "resample/Simd.h"
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quintaro {
namespace {

// One step of W lanes done as the literal resampler does it: the float sum plus the byte times
// the weight, in x87 long double, rounded to float. Taken when Suspect says the double sum
// cannot be trusted, which real pictures almost never give.
template <class V, class T>
[[gnu::noinline, gnu::cold]] typename V::D LiteralStep(typename V::D s, const T* bytes,
                                                       double weight) {
  double lanes[V::W];
  V::Store(s, lanes);
  for (int l = 0; l < V::W; ++l) {
    const long double sum = static_cast<float>(lanes[l]);
    lanes[l] = static_cast<float>(sum + bytes[l] * static_cast<long double>(weight));
  }
  return V::Load(lanes);
}

// NV vectors of lanes, summed over the taps of one list. T is the element the lanes are read
// from: a byte, or a byte already widened to double.
template <class V, int NV, class T>
inline void FilterBlock(const T* base, const TTap* taps, std::int32_t count, std::int32_t exact,
                        std::uint8_t* out) {
  using D = typename V::D;
  D s[NV];
#pragma GCC unroll 16
  for (int v = 0; v < NV; ++v)
    s[v] = V::Zero();
  std::int32_t k = 0;
  for (; k < exact; ++k) {
    const T* row = base + taps[k].Offset;
    const D w = V::Splat(&taps[k].Weight);
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v)
      s[v] = V::ToFloat(V::Add(s[v], V::Mul(V::Load(row + v * V::W), w)));
  }
  for (; k < count; ++k) {
    const T* row = base + taps[k].Offset;
    const D w = V::Splat(&taps[k].Weight);
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
      const D p = V::Mul(V::Load(row + v * V::W), w);
      D d = V::Add(s[v], p);
      if (V::Suspect(d, s[v], p)) [[unlikely]]
        d = LiteralStep<V>(s[v], row + v * V::W, taps[k].Weight);
      s[v] = V::ToFloat(d);
    }
  }
#pragma GCC unroll 16
  for (int v = 0; v < NV; ++v)
    V::Put(s[v], out + v * V::W);
}

// Lanes in blocks of NV vectors; the last, partial block goes through a buffer. Tap offsets are
// counted from Base - Shift.
template <class V, int NV, class T>
void FilterLanes(const T* base, std::ptrdiff_t shift, const TTap* taps, std::int32_t count,
                 std::int32_t exact, std::size_t lanes, std::uint8_t* out) {
  constexpr std::size_t block = static_cast<std::size_t>(NV) * V::W;
  base -= shift;
  std::size_t l = 0;
  for (; l + block <= lanes; l += block)
    FilterBlock<V, NV>(base + l, taps, count, exact, out + l);
  if (l < lanes) {
    std::uint8_t tail[block];
    FilterBlock<V, NV>(base + l, taps, count, exact, tail);
    std::memcpy(out + l, tail, lanes - l);
  }
}

// NV vectors of float lanes, summed in double over the taps of one list, for the four-channel
// resampler. No step is rounded to float: only the sum, once, when stored.
template <class V, int NV>
inline void FilterFloatBlock(const float* base, const TTap* taps, std::int32_t count, float* out) {
  using D = typename V::D;
  D s[NV];
#pragma GCC unroll 16
  for (int v = 0; v < NV; ++v)
    s[v] = V::Zero();
  for (std::int32_t k = 0; k < count; ++k) {
    const float* row = base + taps[k].Offset;
    const D w = V::Splat(&taps[k].Weight);
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v)
      s[v] = V::Add(s[v], V::Mul(V::Load(row + v * V::W), w));
  }
#pragma GCC unroll 16
  for (int v = 0; v < NV; ++v)
    V::Store(s[v], out + v * V::W);
}

// Float lanes in blocks of NV vectors; the last, partial block goes through a buffer.
template <class V, int NV>
void FilterFloats(const float* base, const TTap* taps, std::int32_t count, std::size_t lanes,
                  float* out) {
  constexpr std::size_t block = static_cast<std::size_t>(NV) * V::W;
  std::size_t l = 0;
  for (; l + block <= lanes; l += block)
    FilterFloatBlock<V, NV>(base + l, taps, count, out + l);
  if (l < lanes) {
    float tail[block];
    FilterFloatBlock<V, NV>(base + l, taps, count, tail);
    std::memcpy(out + l, tail, (lanes - l) * sizeof(float));
  }
}

// Widens N bytes to doubles.
template <class V> void Widen(const std::uint8_t* in, std::size_t n, double* out) {
  std::size_t i = 0;
  for (; i + V::W <= n; i += V::W)
    V::Store(V::Load(in + i), out + i);
  for (; i < n; ++i)
    out[i] = in[i];
}

// The kernel of one instruction set: NV vectors a block for the three-channel filter, NVF for
// the four-channel one.
template <class V, int NV, int NVF>
constexpr TSimdKernel MakeKernel(TSimdLevel level, const char* name,
                                 TGather gather = &GatherColumns,
                                 TScatter scatter = &ScatterColumns) {
  return {level,
          name,
          &FilterLanes<V, NV, std::uint8_t>,
          &FilterLanes<V, NV, double>,
          &Widen<V>,
          gather,
          scatter,
          NV * V::W,
          &FilterFloats<V, NVF>,
          NVF * V::W};
}

} // namespace
} // namespace quintaro
