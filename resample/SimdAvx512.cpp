// SPDX-License-Identifier: GPL-3.0-or-later
// The filter kernel for processors with AVX-512 (F and VL): eight doubles per vector.
#include "resample/Simd.h"
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
// Only the code below is compiled for AVX-512; it runs only where BestSimdLevel found it.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
// GCC 12's AVX-512 conversions start from an "undefined" vector that it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "resample/SimdKernel.h"
#include <immintrin.h>

namespace quintaro {
namespace {

struct V {
  using D = __m512d;
  static constexpr int W = 8;
  static D Zero() { return _mm512_setzero_pd(); }
  static D Splat(const double* w) { return _mm512_set1_pd(*w); }
  static D Load(const std::uint8_t* p) {
    return _mm512_cvtepi32_pd(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D Add(D a, D b) { return _mm512_add_pd(a, b); }
  static D ToFloat(D d) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(d)); }
  static bool Suspect(D d, D s, D p) {
    const __m512i bits = _mm512_castpd_si512(d);
    const __mmask8 midpoint = _mm512_cmpeq_epi64_mask(
        _mm512_and_si512(bits, _mm512_set1_epi64(0x1FFFFFFF)), _mm512_set1_epi64(0x10000000));
    const __mmask8 tiny =
        _mm512_cmp_pd_mask(_mm512_abs_pd(d), _mm512_set1_pd(0x1p-126), _CMP_LT_OQ);
    const __mmask8 inexact = _mm512_cmp_pd_mask(_mm512_sub_pd(d, s), p, _CMP_NEQ_UQ) |
                             _mm512_cmp_pd_mask(_mm512_sub_pd(d, p), s, _CMP_NEQ_UQ);
    return ((midpoint | tiny) & inexact) != 0;
  }
  static void Store(D d, double* out) { _mm512_storeu_pd(out, d); }
  static D Load(const double* in) { return _mm512_loadu_pd(in); }
  static D Load(const float* in) { return _mm512_cvtps_pd(_mm256_loadu_ps(in)); }
  static void Store(D d, float* out) { _mm256_storeu_ps(out, _mm512_cvtpd_ps(d)); }
  static void Put(D s, std::uint8_t* out) {
    // Clamped first, so the conversion (nearest, halves to even) only sees 0 .. 255.
    const D clamped = _mm512_min_pd(_mm512_max_pd(s, _mm512_setzero_pd()), _mm512_set1_pd(255));
    const __m128i bytes = _mm256_cvtepi32_epi8(_mm512_cvtpd_epi32(clamped));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  }
};

} // namespace

const TSimdKernel Avx512Kernel =
    MakeKernel<V, 12, 8>(TSimdLevel::Avx512, "AVX-512", &GatherColumnsAvx2, &ScatterColumnsAvx2);

} // namespace quintaro
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
