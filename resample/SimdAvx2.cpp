// SPDX-License-Identifier: GPL-3.0-or-later
// The filter kernel for processors with AVX2: four doubles per vector.
#include "resample/Simd.h"
#include <algorithm>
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
  static D Load(const float* in) { return _mm256_cvtps_pd(_mm_loadu_ps(in)); }
  static void Store(D d, float* out) { _mm_storeu_ps(out, _mm256_cvtpd_ps(d)); }
  static void Put(D s, std::uint8_t* out) {
    // Clamped first, so the conversion (nearest, halves to even) only sees 0 .. 255.
    const D clamped = _mm256_min_pd(_mm256_max_pd(s, _mm256_setzero_pd()), _mm256_set1_pd(255));
    const __m128i words = _mm256_cvtpd_epi32(clamped);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
    const std::int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &four, 4);
  }
};

// Eight pixels (24 bytes at P; 32 may be read) as eight words of blue, green, red and 0.
[[gnu::always_inline]] inline __m256i Expand(const std::uint8_t* p) {
  const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // Bytes 0-11 to the low half, bytes 12-23 to the high half, then 3 bytes to each word.
  const __m256i halves =
      _mm256_permutevar8x32_epi32(raw, _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0));
  return _mm256_shuffle_epi8(halves, _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10,
                                                      11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1,
                                                      9, 10, 11, -1));
}

// The other way: eight words back to 24 bytes, at the start of the result.
[[gnu::always_inline]] inline __m256i Compress(__m256i words) {
  const __m256i halves = _mm256_shuffle_epi8(
      words, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                              6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  return _mm256_permutevar8x32_epi32(halves, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

// Rows of eight words become columns.
[[gnu::always_inline]] inline void Transpose(__m256i r[8]) {
  __m256i t[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  __m256i u[8];
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

} // namespace

// Blocks of 8 columns by 8 rows: each row's pixels widened to words, the block transposed in
// registers, each column's words narrowed back to 24 bytes and stored with 32-byte stores (the
// extra bytes are overwritten by the next block of rows, or land in the pitch's spare bytes).
// What the blocks leave (the last columns, which a 32-byte load would read past, and the rows
// after the last whole 8) goes the plain way.
void GatherColumnsAvx2(const std::uint8_t* const* in, int rows, int width, int c0, int c1,
                       std::uint8_t* band, std::size_t pitch) {
  const int groups = rows / 8;
  const int safe = std::min(c1, width - 11); // 3c + 32 bytes stay inside the row
  int c = c0;
  for (; groups > 0 && c + 8 <= safe; c += 8) {
    if ((c - c0) % 16 == 0)
      for (int k = 0; k < rows; ++k)
        __builtin_prefetch(in[k] + 3 * c + 512);
    std::uint8_t* const out = band + static_cast<std::size_t>(c - c0) * pitch;
    for (int g = 0; g < groups; ++g) {
      __m256i r[8];
      for (int j = 0; j < 8; ++j)
        r[j] = Expand(in[8 * g + j] + 3 * c);
      Transpose(r);
      for (int j = 0; j < 8; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * pitch + 24 * g), Compress(r[j]));
    }
  }
  if (c > c0 && rows > 8 * groups)
    GatherColumns(in + 8 * groups, rows - 8 * groups, width, c0, c,
                  band + 24 * static_cast<std::size_t>(groups), pitch);
  GatherColumns(in, rows, width, c, c1, band + static_cast<std::size_t>(c - c0) * pitch, pitch);
}

// Blocks of 8 columns by 8 rows again, the other way round; the 32-byte stores' extra bytes are
// overwritten by the next block of columns, or land in the row's spare bytes.
void ScatterColumnsAvx2(const std::uint8_t* band, std::size_t pitch, int width, int rows,
                        std::uint8_t* const* out) {
  const int groups = rows / 8;
  int i = 0;
  for (; groups > 0 && i + 8 <= width; i += 8) {
    const std::uint8_t* const in = band + static_cast<std::size_t>(i) * pitch;
    for (int g = 0; g < groups; ++g) {
      __m256i r[8];
      for (int j = 0; j < 8; ++j)
        r[j] = Expand(in + j * pitch + 24 * g);
      Transpose(r);
      for (int j = 0; j < 8; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[8 * g + j] + 3 * i), Compress(r[j]));
    }
  }
  if (i > 0 && rows > 8 * groups)
    ScatterColumns(band + 24 * static_cast<std::size_t>(groups), pitch, i, rows - 8 * groups,
                   out + 8 * groups);
  if (i < width) {
    std::uint8_t* rest[64];
    for (int k = 0; k < rows; ++k)
      rest[k] = out[k] + 3 * i;
    ScatterColumns(band + static_cast<std::size_t>(i) * pitch, pitch, width - i, rows, rest);
  }
}

const TSimdKernel Avx2Kernel =
    MakeKernel<V, 12, 8>(TSimdLevel::Avx2, "AVX2", &GatherColumnsAvx2, &ScatterColumnsAvx2);

} // namespace quintaro
#pragma GCC pop_options
#endif
