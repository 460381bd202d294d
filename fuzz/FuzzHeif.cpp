// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the HEIF reader: any bytes are read, never holding more memory than the reader
// declared before it took any; a picture read is 24-bit (32 with alpha kept) with the depth and
// sides the reader admitted, and a failure leaves the bitmap and the camera data empty.
#include "formats/HeifFile.h"
#include "fuzz/FuzzLimits.h"
#include <cstdint>
#include <cstdlib>

using namespace quintaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBitmap bitmap;
  TReadReport report;
  // Inputs of odd length are read as a conversion to a format with alpha reads them: the alpha,
  // when there is one, kept in a 32-bit picture.
  report.KeepAlpha = (size & 1) != 0;
  TJpegMarkers markers;
  fuzz::TDeclared declared;
  int admittedWidth = 0, admittedHeight = 0, admittedBits = 0;
  // The reader counts 4 MB for libheif's and the decoders' own state besides the pixels: the
  // limit leaves room for small pictures to be decoded.
  const TAdmit limited = fuzz::LimitedAdmit(&declared, 4 * fuzz::AdmitLimit);
  fuzz::THeapPeak::Start();
  const bool read = LoadHEIFFromMemory(
      data, size, bitmap,
      [&](int width, int height, int bits, std::uint64_t readerBytes) {
        admittedWidth = width;
        admittedHeight = height;
        admittedBits = bits;
        return limited(width, height, bits, readerBytes);
      },
      &report, &markers);
  fuzz::CheckDeclared(declared, fuzz::THeapPeak::Stop(), "the HEIF reader");
  if (!read) {
    if (!bitmap.Empty() || markers.HasMetadata() || !markers.Icc.empty() || !report.Failure)
      std::abort();
    return 0;
  }
  if (bitmap.BitsPerPixel() != admittedBits ||
      (admittedBits != 24 && !(admittedBits == 32 && report.KeepAlpha)) || bitmap.Empty() ||
      bitmap.Width() > admittedWidth || bitmap.Height() > admittedHeight)
    std::abort();
  return 0;
}
