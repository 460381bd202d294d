// The filter kernel for processors with AVX2: four doubles per vector.
#include "resample/Lanczos3Fast.h"
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
// Only the code below is compiled for AVX2; it runs only where BestSimdLevel found it. No FMA:
// every product is rounded before its sum, as the literal resampler does.
#pragma GCC push_options
#pragma GCC target("avx2")
#include "resample/SimdKernel.h"
#include <immintrin.h>

namespace quintaro {
namespace {

struct V {
  using D = __m256d;
  static constexpr int W = 4;
  static D Zero() { return _mm256_setzero_pd(); }
  static D Splat(const double* w) { return _mm256_broadcast_sd(w); }
  static D Load(const std::uint8_t* p) {
    std::int32_t four;
    std::memcpy(&four, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
  }
  static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  static D ToFloat(D d) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(d)); }
  static bool Suspect(D d, D s, D p) {
    const __m256i bits = _mm256_castpd_si256(d);
    const __m256i midpoint = _mm256_cmpeq_epi64(
        _mm256_and_si256(bits, _mm256_set1_epi64x(0x1FFFFFFF)), _mm256_set1_epi64x(0x10000000));
    const D magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), d);
    const D tiny = _mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p-126), _CMP_LT_OQ);
    const D inexact = _mm256_or_pd(_mm256_cmp_pd(_mm256_sub_pd(d, s), p, _CMP_NEQ_UQ),
                                   _mm256_cmp_pd(_mm256_sub_pd(d, p), s, _CMP_NEQ_UQ));
    const D suspect = _mm256_and_pd(_mm256_or_pd(_mm256_castsi256_pd(midpoint), tiny), inexact);
    return _mm256_movemask_pd(suspect) != 0;
  }
  static void Store(D d, double* out) { _mm256_storeu_pd(out, d); }
  static D Load(const double* in) { return _mm256_loadu_pd(in); }
  static void Put(D s, std::uint8_t* out) {
    // Clamped first, so the conversion (nearest, halves to even) only sees 0 .. 255.
    const D clamped = _mm256_min_pd(_mm256_max_pd(s, _mm256_setzero_pd()), _mm256_set1_pd(255));
    const __m128i words = _mm256_cvtpd_epi32(clamped);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
    const std::int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &four, 4);
  }
};

} // namespace

const TSimdKernel Avx2Kernel = MakeKernel<V, 12>(TSimdLevel::Avx2, "AVX2");

} // namespace quintaro
#pragma GCC pop_options
#endif
