// SPDX-License-Identifier: GPL-3.0-or-later
// What the fast resamplers share besides their kernels: working memory kept from one picture to
// the next, and the floating-point mode their arithmetic is defined in.
#pragma once
#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace quintaro {

// Working memory of one thread, kept from one picture to the next: fresh memory costs page
// faults, which for a large photo take longer than a megapixel of filtering. A buffer grows to
// the largest picture seen and is given back when a picture needs far less, so the thread's
// peak stays about that of its largest picture.
class TWorkBuffer {
public:
  TWorkBuffer() = default;
  TWorkBuffer(const TWorkBuffer&) = delete;
  TWorkBuffer& operator=(const TWorkBuffer&) = delete;
  ~TWorkBuffer() { Release(); }

  // At least BYTES bytes, 64-byte aligned. Memory newly taken is zeroed when Zeroed is true;
  // kept memory holds what the last picture left. Throws std::bad_alloc when it cannot.
  std::uint8_t* Get(std::size_t bytes, bool zeroed);
  void Release();

private:
  // Large buffers start on a huge page, small ones on a cache line.
  static constexpr std::size_t HugePage = std::size_t{2} << 20;
  std::uint8_t* FData = nullptr;
  std::size_t FSize = 0;
};

// The SSE mode the fast resamplers' arithmetic needs (round to nearest, no flush to zero, no
// denormals as zero), set for the duration of a resampling and the caller's mode put back after
// it.
class TDefaultFloatMode {
public:
#if defined(__x86_64__)
  TDefaultFloatMode() : FSaved(_mm_getcsr()) {
    _mm_setcsr(0x1F80);
  }
  ~TDefaultFloatMode() {
    _mm_setcsr(FSaved);
  }
  TDefaultFloatMode(const TDefaultFloatMode&) = delete;
  TDefaultFloatMode& operator=(const TDefaultFloatMode&) = delete;

private:
  unsigned FSaved;
#endif
};

} // namespace quintaro
