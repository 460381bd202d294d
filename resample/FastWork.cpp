// SPDX-License-Identifier: GPL-3.0-or-later
// Working memory of the fast resamplers, kept from one picture to the next.
#include "resample/FastWork.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quintaro {

std::uint8_t* TWorkBuffer::Get(std::size_t bytes, bool zeroed) {
  if (bytes > FSize || bytes < FSize / 8) {
    Release();
    const std::size_t align = bytes >= HugePage ? HugePage : 64;
    const std::size_t size = (std::max<std::size_t>(bytes, 1) + align - 1) / align * align;
    FData = static_cast<std::uint8_t*>(std::aligned_alloc(align, size));
    if (!FData)
      throw std::bad_alloc();
#if defined(__linux__)
    // Large buffers in huge pages where the system allows it: one fault per 2 MB, not 4 kB.
    if (size >= HugePage)
      madvise(FData, size, MADV_HUGEPAGE);
#endif
    if (zeroed)
      std::memset(FData, 0, size);
    FSize = size;
  }
  return FData;
}

void TWorkBuffer::Release() {
  std::free(FData);
  FData = nullptr;
  FSize = 0;
}

} // namespace quintaro
