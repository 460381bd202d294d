// SPDX-License-Identifier: GPL-3.0-or-later
// Our bitmap: size, depth, palette, masks and rows of pixels, row 0 at the top.
#include "platform/Bitmap.h"
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quintaro {

namespace {

// Pixel memory. A photo's pixels are tens of megabytes of fresh memory, and taking a fresh page
// costs a page fault: for 4 kB pages that is more time than decoding or resampling the photo
// takes. Large buffers are therefore aligned on 2 MB and offered to the kernel for transparent
// huge pages (where it has them), one fault per 2 MB. And a thread that converts one photo after
// another gets the last photo's buffers back instead of fresh memory, which the kernel would have
// to clear page by page: the three most recently freed large buffers are kept for it (a photo
// turned a quarter holds its stored picture, its upright one and its result), and given back when
// the thread ends or a picture asks for much less.
constexpr std::size_t HugePage = std::size_t{2} << 20;

struct TPixelCache {
  struct TEntry {
    std::uint8_t* Data;
    std::size_t Size;
  } Entries[3];
  bool Closed; // the thread is ending: buffers are freed at once

  // A kept buffer of at least SIZE bytes and not much more, or nullptr.
  std::uint8_t* Take(std::size_t size) {
    for (TEntry& entry : Entries)
      if (entry.Data && entry.Size >= size && entry.Size / 2 <= size) {
        std::uint8_t* data = entry.Data;
        entry = {};
        return data;
      }
    return nullptr;
  }
  // Keeps a freed buffer in place of the oldest one kept.
  void Keep(std::uint8_t* data, std::size_t size);
};
// Trivially destructible, so that bitmaps destroyed after the thread's own objects (static ones,
// at the end of the program) still find it; the closer frees what it keeps when the thread ends.
thread_local TPixelCache PixelCache{};
struct TPixelCacheCloser {
  ~TPixelCacheCloser() {
    for (TPixelCache::TEntry& entry : PixelCache.Entries)
      std::free(entry.Data);
    PixelCache = {};
    PixelCache.Closed = true;
  }
};
thread_local TPixelCacheCloser PixelCacheCloser;

void TPixelCache::Keep(std::uint8_t* data, std::size_t size) {
  static_cast<void>(&PixelCacheCloser); // the closer exists once something is kept
  if (Closed) {
    std::free(data);
    return;
  }
  std::free(Entries[2].Data);
  Entries[2] = Entries[1];
  Entries[1] = Entries[0];
  Entries[0] = {data, size};
}

// Allocated (and later freed) size of a buffer for BYTES bytes of pixels.
std::size_t PixelBufferSize(std::size_t bytes) {
  if (bytes < HugePage)
    return bytes;
  if (bytes > std::numeric_limits<std::size_t>::max() - HugePage)
    throw std::bad_alloc();
  return (bytes + HugePage - 1) / HugePage * HugePage;
}

std::uint8_t* AllocatePixels(std::size_t bytes, bool zeroed) {
  const std::size_t size = PixelBufferSize(bytes);
  void* pixels = nullptr;
  if (size >= HugePage) {
    pixels = PixelCache.Take(size);
    if (!pixels) {
      pixels = std::aligned_alloc(HugePage, size);
#if defined(__linux__)
      if (pixels)
        madvise(pixels, size, MADV_HUGEPAGE);
#endif
    }
    if (pixels && zeroed)
      std::memset(pixels, 0, bytes);
  } else {
    pixels = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  }
  if (!pixels)
    throw std::bad_alloc();
  return static_cast<std::uint8_t*>(pixels);
}

} // namespace

void TBitmap::TFreePixels::operator()(std::uint8_t* pixels) const noexcept {
  if (Size >= HugePage)
    PixelCache.Keep(pixels, Size);
  else
    std::free(pixels);
}

std::size_t TBitmap::RowBytes(int width, int bitsPerPixel) {
  if (width < 0 || bitsPerPixel <= 0)
    return 0;
  const std::uint64_t bits =
      static_cast<std::uint64_t>(width) * static_cast<unsigned>(bitsPerPixel);
  return static_cast<std::size_t>((bits + 31) / 32 * 4);
}

void TBitmap::SetSize(int width, int height, int bitsPerPixel, bool zeroed) {
  switch (bitsPerPixel) {
  case 1:
  case 4:
  case 8:
  case 16:
  case 24:
  case 32:
    break;
  default:
    throw std::invalid_argument("unsupported bit depth");
  }
  if (width < 0 || height < 0)
    throw std::length_error("negative bitmap size");
  const std::size_t stride = RowBytes(width, bitsPerPixel);
  if (height > 0 &&
      stride > std::numeric_limits<std::size_t>::max() / static_cast<unsigned>(height))
    throw std::length_error("bitmap too large");
  const std::size_t bytes = stride * static_cast<std::size_t>(height);
  std::unique_ptr<std::uint8_t[], TFreePixels> pixels;
  if (bytes > 0)
    pixels = std::unique_ptr<std::uint8_t[], TFreePixels>(AllocatePixels(bytes, zeroed),
                                                          TFreePixels{PixelBufferSize(bytes)});
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
  FBitsPerPixel = bitsPerPixel;
  FStride = stride;
  OriginalFile.clear();
  if (bitsPerPixel == 16 && RedMask == 0 && GreenMask == 0 && BlueMask == 0) {
    RedMask = 0x7C00;
    GreenMask = 0x03E0;
    BlueMask = 0x001F;
  } else if (bitsPerPixel == 32 && RedMask == 0 && GreenMask == 0 && BlueMask == 0) {
    RedMask = 0xFF0000;
    GreenMask = 0x00FF00;
    BlueMask = 0x0000FF;
  }
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this)
    return;
  TBitmap copy;
  copy.RedMask = source.RedMask;
  copy.GreenMask = source.GreenMask;
  copy.BlueMask = source.BlueMask;
  copy.SetSize(source.FWidth, source.FHeight, source.FBitsPerPixel);
  if (source.FPixels)
    std::memcpy(copy.FPixels.get(), source.FPixels.get(),
                source.FStride * static_cast<std::size_t>(source.FHeight));
  copy.Palette = source.Palette;
  copy.OriginalFile = source.OriginalFile;
  *this = std::move(copy);
}

void TBitmap::Clear() {
  FPixels.reset();
  FWidth = FHeight = 0;
  FStride = 0;
  OriginalFile.clear();
}

namespace {

// One channel of a 16- or 32-bit pixel, scaled so that a full field gives 255.
struct TChannel {
  std::uint32_t Mask = 0;
  int Shift = 0;
  std::uint32_t Max = 0;
  explicit TChannel(std::uint32_t mask) : Mask(mask) {
    if (mask == 0)
      return;
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (Max == 0)
      return 0;
    const std::uint64_t v = (pixel & Mask) >> Shift;
    // Round(v * 255 / Max), halves up; v <= Max so the result is at most 255.
    return static_cast<std::uint8_t>((v * 255 * 2 + Max) / (2ull * Max));
  }
};

} // namespace

void TBitmap::WidenRow(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  if (FBitsPerPixel == 24) {
    std::memmove(out, in, 3 * static_cast<std::size_t>(FWidth));
    return;
  }
  const TChannel red(RedMask), green(GreenMask), blue(BlueMask);
  const TRGBQuad black{};
  for (int x = 0; x < FWidth; ++x) {
    std::uint8_t b, g, r;
    if (FBitsPerPixel <= 8) {
      const int perByte = 8 / FBitsPerPixel;
      const int shift = 8 - FBitsPerPixel * (x % perByte + 1);
      const unsigned index = (in[x / perByte] >> shift) & ((1u << FBitsPerPixel) - 1);
      const TRGBQuad& q = index < Palette.size() ? Palette[index] : black;
      b = q.Blue;
      g = q.Green;
      r = q.Red;
    } else {
      std::uint32_t pixel;
      if (FBitsPerPixel == 16) {
        pixel = static_cast<std::uint32_t>(in[2 * x] | (in[2 * x + 1] << 8));
      } else {
        const std::uint8_t* p = in + 4 * x;
        pixel = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      }
      b = blue(pixel);
      g = green(pixel);
      r = red(pixel);
    }
    out[3 * x] = b;
    out[3 * x + 1] = g;
    out[3 * x + 2] = r;
  }
}

void TBitmap::ConvertTo24Bit() {
  if (FBitsPerPixel == 24)
    return;
  TBitmap wide;
  wide.SetSize(FWidth, FHeight, 24);
  for (int y = 0; y < FHeight; ++y)
    WidenRow(ScanLine(y), wide.ScanLine(y));
  *this = std::move(wide);
}

} // namespace quintaro
