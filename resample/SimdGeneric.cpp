// SPDX-License-Identifier: GPL-3.0-or-later
// The filter kernel in plain C++, one double at a time: for processors without a vector kernel
// of ours, and as one more path the tests hold against the literal resampler.
#include "resample/Lanczos3Weights.h"
#include "resample/Simd.h"
#include "resample/SimdKernel.h"
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The argument of Lanczos3Fast.cpp needs doubles rounded as doubles, not kept wider.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");

namespace quintaro {
namespace {

struct V {
  using D = double;
  static constexpr int W = 1;
  static D Zero() { return 0; }
  static D Splat(const double* w) { return *w; }
  static D Load(const std::uint8_t* p) { return *p; }
  static D Mul(D a, D b) { return a * b; }
  static D Add(D a, D b) { return a + b; }
  static D ToFloat(D d) { return static_cast<float>(d); }
  static bool Suspect(D d, D s, D p) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    const bool midpoint = (bits & 0x1FFFFFFF) == 0x10000000;
    const bool tiny = std::fabs(d) < 0x1p-126;
    const bool inexact = d - s != p || d - p != s;
    return (midpoint || tiny) && inexact;
  }
  static void Store(D d, double* out) { *out = d; }
  static D Load(const double* in) { return *in; }
  static D Load(const float* in) { return *in; }
  static void Store(D d, float* out) { *out = static_cast<float>(d); }
  static void Put(D s, std::uint8_t* out) { *out = ClampToByte(static_cast<float>(s)); }
};

} // namespace

const TSimdKernel GenericKernel = MakeKernel<V, 6, 8>(TSimdLevel::Generic, "generic");

} // namespace quintaro
