// SPDX-License-Identifier: GPL-3.0-or-later
// The filter kernel for every x86-64 processor: SSE2, two doubles per vector.
#include "resample/Simd.h"
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include "resample/SimdKernel.h"
#include <emmintrin.h>

namespace quintaro {
namespace {

struct V {
  using D = __m128d;
  static constexpr int W = 2;
  static D Zero() { return _mm_setzero_pd(); }
  static D Splat(const double* w) { return _mm_load1_pd(w); }
  static D Load(const std::uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    // Both bytes go into the low 16 bits, then are widened to 16 and to 32 bits; for {3, 200} that
    // gives 3 | 200 << 8 = 51203, which becomes the lanes 3.0 and 200.0.
    const __m128i two = _mm_cvtsi32_si128(p[0] | (p[1] << 8));
    return _mm_cvtepi32_pd(_mm_unpacklo_epi16(_mm_unpacklo_epi8(two, zero), zero));
  }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D ToFloat(D d) { return _mm_cvtps_pd(_mm_cvtpd_ps(d)); }
  static bool Suspect(D d, D s, D p) {
    const __m128i bits = _mm_castpd_si128(d);
    // 64-bit equality from two 32-bit ones (SSE2 has no 64-bit compare).
    const __m128i halves = _mm_cmpeq_epi32(_mm_and_si128(bits, _mm_set1_epi64x(0x1FFFFFFF)),
                                           _mm_set1_epi64x(0x10000000));
    // Swapping the 32-bit halves of each lane and ANDing makes a lane all ones only when both of
    // its halves matched.
    const __m128i midpoint = _mm_and_si128(halves, _mm_shuffle_epi32(halves, 0xB1));
    // Clearing the sign bit gives |d|.
    const D magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), d);
    const D tiny = _mm_cmplt_pd(magnitude, _mm_set1_pd(0x1p-126));
    const D inexact =
        _mm_or_pd(_mm_cmpneq_pd(_mm_sub_pd(d, s), p), _mm_cmpneq_pd(_mm_sub_pd(d, p), s));
    const D suspect = _mm_and_pd(_mm_or_pd(_mm_castsi128_pd(midpoint), tiny), inexact);
    return _mm_movemask_pd(suspect) != 0;
  }
  static void Store(D d, double* out) { _mm_storeu_pd(out, d); }
  static D Load(const double* in) { return _mm_loadu_pd(in); }
  static D Load(const float* in) {
    // A 64-bit load reads exactly two floats.
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in))));
  }
  static void Store(D d, float* out) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(d)));
  }
  static void Put(D s, std::uint8_t* out) {
    // Clamped first, so the conversion (nearest, halves to even) only sees 0 .. 255.
    const D clamped = _mm_min_pd(_mm_max_pd(s, _mm_setzero_pd()), _mm_set1_pd(255));
    const __m128i words = _mm_cvtpd_epi32(clamped);
    // Saturating packs to 16 and then to 8 bits leave both bytes in the low 16 bits.
    const int two = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(words, words), words));
    out[0] = static_cast<std::uint8_t>(two);
    out[1] = static_cast<std::uint8_t>(two >> 8);
  }
};

} // namespace

// Blocks of 24 byte lanes for the three-channel filter and 16 float lanes for the four-channel
// one.
const TSimdKernel Sse2Kernel = MakeKernel<V, 12, 8>(TSimdLevel::Sse2, "SSE2");

} // namespace quintaro
#endif
