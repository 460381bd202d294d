// SPDX-License-Identifier: GPL-3.0-or-later
// The filter kernels of the fast resampler: the tap layout they read, one kernel per instruction
// set (SimdGeneric.cpp, SimdSse2.cpp ...), the transpositions they share, and the choice among
// them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quintaro {

// One tap as a kernel reads it: the distance in lanes of its source row from the first row (in a
// band of transposed rows, of its source column), and its weight widened to double, which a
// float always is exactly.
struct TTap {
  std::ptrdiff_t Offset;
  double Weight;
};

// Filters LANES consecutive lanes with one weight list: lane L of Out gets ClampToByte of the
// sum over the taps, in list order, of Base[Tap.Offset - Shift + L] * Tap.Weight, every step
// rounded to float exactly as the literal resampler rounds it (see Lanczos3Fast.cpp). The first
// EXACT taps are known to sum exactly in double and skip the check the others get. The lanes
// are bytes, or bytes widened to doubles (which saves widening each byte once per tap). A
// kernel may read up to BlockLanes - 1 lanes past Lanes; it writes exactly Lanes bytes.
template <class T>
using TFilterLanes = void (*)(const T* base, std::ptrdiff_t shift, const TTap* taps,
                              std::int32_t count, std::int32_t exact, std::size_t lanes,
                              std::uint8_t* out);
// The four-channel resampler's filter (Lanczos3Alpha.h): lane L of Out gets float(S), S the sum
// over the taps, in list order, of Base[Tap.Offset + L] * Tap.Weight, every product and every
// sum a double rounded to nearest. Each lane takes the same steps at every instruction set, so
// all give the same floats. A kernel may read up to FloatBlockLanes - 1 lanes past Lanes; it
// writes exactly Lanes floats.
using TFilterFloats = void (*)(const float* base, const TTap* taps, std::int32_t count,
                               std::size_t lanes, float* out);
// Widens N bytes to doubles.
using TWiden = void (*)(const std::uint8_t* in, std::size_t n, double* out);

// Copies columns C0 .. C1-1 of ROWS picture rows (In[K], each WIDTH pixels of 3 bytes) into
// Band, transposed: column C of row K goes to Band + (C - C0) * Pitch + 3K, so that a band column
// holds the pixel of every row. Pitch leaves at least 8 spare bytes after the last row's pixel.
using TGather = void (*)(const std::uint8_t* const* in, int rows, int width, int c0, int c1,
                         std::uint8_t* band, std::size_t pitch);
// The plain one, which the others use for what their blocks leave.
void GatherColumns(const std::uint8_t* const* in, int rows, int width, int c0, int c1,
                   std::uint8_t* band, std::size_t pitch);

// The other way: columns 0 .. WIDTH-1 of Band (Pitch apart, as Gather leaves them) become
// pixels 0 .. WIDTH-1 of rows Out[0] .. Out[ROWS-1]; each row has at least 8 spare bytes after
// its last pixel.
using TScatter = void (*)(const std::uint8_t* band, std::size_t pitch, int width, int rows,
                          std::uint8_t* const* out);
void ScatterColumns(const std::uint8_t* band, std::size_t pitch, int width, int rows,
                    std::uint8_t* const* out);

enum class TSimdLevel { Generic, Sse2, Avx2, Avx512 };

struct TSimdKernel {
  TSimdLevel Level;
  const char* Name;
  TFilterLanes<std::uint8_t> FilterBytes;
  TFilterLanes<double> FilterDoubles;
  TWiden Widen;
  TGather Gather;
  TScatter Scatter;
  int BlockLanes; // lanes filtered together, a multiple of 3
  TFilterFloats FilterFloats;
  int FloatBlockLanes; // lanes FilterFloats filters together, a power of two from 4 to 64
};

// The kernels, one per file (SimdGeneric.cpp, SimdSse2.cpp ...); only x86-64 builds have the
// vector ones.
extern const TSimdKernel GenericKernel;
#if defined(__x86_64__)
extern const TSimdKernel Sse2Kernel, Avx2Kernel, Avx512Kernel;
// AVX2's transposition, which AVX-512 uses as well.
void GatherColumnsAvx2(const std::uint8_t* const* in, int rows, int width, int c0, int c1,
                       std::uint8_t* band, std::size_t pitch);
void ScatterColumnsAvx2(const std::uint8_t* band, std::size_t pitch, int width, int rows,
                        std::uint8_t* const* out);
#endif
// The kernel of a level; one the build does not have gives the generic kernel.
const TSimdKernel& SimdKernel(TSimdLevel level);
// The best level this processor and its operating system support.
TSimdLevel BestSimdLevel();
// The level Lanczos3Resample uses: the best one unless tests or benchmarks chose a lower one.
// A level above the best is refused (false).
TSimdLevel CurrentSimdLevel();
bool SetSimdLevel(TSimdLevel level);

} // namespace quintaro
