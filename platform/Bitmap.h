// SPDX-License-Identifier: GPL-3.0-or-later
// Our bitmap: a picture in memory with rows reached by number (row 0 at the top), and what a
// reader of picture files asks before it takes the picture's memory.
#pragma once
#include "platform/Failure.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quintaro {

struct TRGBQuad {
  std::uint8_t Blue = 0, Green = 0, Red = 0, Reserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};

// Asked by a reader as soon as a file's header gives the picture's size and depth, before any
// picture memory is taken: ReaderBytes is what the reader itself will hold besides the picture.
// Returning false refuses the file.
using TAdmit =
    std::function<bool(int width, int height, int bitsPerPixel, std::uint64_t readerBytes)>;

// Where a reader may hand the rows of its picture as it decodes them, instead of filling a
// bitmap: the conversion resamples them as they come, so that the picture is never held whole.
// Rows are upright, 24 bits (blue, green, red), and come one by one from the top down or from the
// bottom up.
class TRowSink {
public:
  virtual ~TRowSink() = default;
  // Asked once by a reader that can hand its rows, before Admit, with the upright sides, the
  // depth the picture would have as a bitmap and the orientation it is stored with (1 to 4:
  // readers hand a picture on its side whole). True: the
  // reader hands every row through Row and Put (widened to 24 bits and turned upright by it) and
  // gives back an empty bitmap; Admit is then asked as usual, and the sink counts the bytes it
  // holds itself. False: the reader fills the bitmap as it would without a sink.
  virtual bool Takes(int width, int height, int bitsPerPixel, int orientation) = 0;
  // Called after Admit, before the first row: takes the sink's memory. False when it cannot.
  virtual bool Begin() noexcept = 0;
  // Where upright row Y is to be written, Width * 3 bytes. A reader may ask for up to
  // MaxSinkRowsAhead rows beyond the last one it has put before putting them, in its order.
  virtual std::uint8_t* Row(int y) noexcept = 0;
  // Takes row Y once written. False when the conversion ends here (stopped, or out of memory):
  // the reader then gives up on the file.
  virtual bool Put(int y) noexcept = 0;
};
// How many rows a reader may have asked for and not yet put.
constexpr int MaxSinkRowsAhead = 32;

class TBitmap {
public:
  TBitmap() = default;
  TBitmap(const TBitmap& other) { Assign(other); }
  TBitmap& operator=(const TBitmap& other) {
    Assign(other);
    return *this;
  }
  TBitmap(TBitmap&&) noexcept = default;
  TBitmap& operator=(TBitmap&&) noexcept = default;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int BitsPerPixel() const { return FBitsPerPixel; } // 1, 4, 8, 16, 24 or 32
  bool Empty() const { return FWidth <= 0 || FHeight <= 0; }

  // Gives the bitmap a new size and depth. The pixels are undefined unless Zeroed is true; the
  // palette and masks stay. Throws std::bad_alloc or std::length_error when it cannot.
  void SetSize(int width, int height, int bitsPerPixel, bool zeroed = false);
  // Bytes of one row: the pixels of the row, padded to a multiple of 4.
  static std::size_t RowBytes(int width, int bitsPerPixel);
  std::size_t Stride() const { return FStride; }

  std::uint8_t* ScanLine(int row) {
    return FPixels.get() + static_cast<std::size_t>(row) * FStride;
  }
  const std::uint8_t* ScanLine(int row) const {
    return FPixels.get() + static_cast<std::size_t>(row) * FStride;
  }

  // Up to 2^bits entries for 1, 4 and 8 bits; an index past its end reads as black.
  std::vector<TRGBQuad> Palette;
  // Channel masks of 16- and 32-bit pixels (little-endian pixel value). Default 5-5-5 and 8-8-8.
  std::uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0;
  // The file a run-length compressed BMP was read from, kept so that an unchanged picture is
  // written back as it came. Anything that changes the pixels' form empties it.
  std::vector<std::uint8_t> OriginalFile;

  // Makes this bitmap a copy of Source: size, depth, palette, masks, pixels, kept file.
  void Assign(const TBitmap& source);
  // Widens to 24 bits (blue, green, red): palettes are looked up, 16- and 32-bit channels are
  // scaled so that a full field gives 255. A 24-bit bitmap stays as it is.
  void ConvertTo24Bit();
  // Writes row In of this bitmap's width and depth as 24 bits into Out, as ConvertTo24Bit does.
  void WidenRow(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  // Releases the pixels: 0 x 0.
  void Clear();

private:
  int FWidth = 0, FHeight = 0, FBitsPerPixel = 24;
  std::size_t FStride = 0;
  // Pixel memory comes from AllocatePixels (Bitmap.cpp); large buffers of Size bytes go back to
  // a cache of the thread for the next picture.
  struct TFreePixels {
    std::size_t Size; // value-initialised to 0 by an empty pointer
    void operator()(std::uint8_t* pixels) const noexcept;
  };
  std::unique_ptr<std::uint8_t[], TFreePixels> FPixels;
};

} // namespace quintaro
