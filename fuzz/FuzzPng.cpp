// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the PNG reader: any bytes are read, never holding more memory than the reader
// declared before it took any; whatever reads is a 24-bit picture (32 with alpha kept) with the
// depth and sides it declared, and the camera data read with it goes through the correction a
// conversion makes.
#include "formats/Metadata.h"
#include "formats/PngFile.h"
#include "fuzz/FuzzLimits.h"
#include <cstdint>
#include <cstdlib>

using namespace quintaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBitmap bitmap;
  TJpegMarkers markers;
  TReadReport report;
  // Inputs of odd length are read as a conversion to a format with alpha reads them: the alpha,
  // when there is one, kept in a 32-bit picture.
  report.KeepAlpha = (size & 1) != 0;
  // Inputs whose length leaves 2 or 3 over 4 are read as a conversion that resamples reads them:
  // by rows, into a sink.
  fuzz::TCheckingSink sink;
  if ((size & 2) != 0)
    report.Rows = &sink;
  fuzz::TDeclared declared;
  int width = 0, height = 0, depth = 0;
  auto limited = fuzz::LimitedAdmit(&declared);
  const TAdmit admit = [&](int w, int h, int bits, std::uint64_t readerBytes) {
    width = w;
    height = h;
    depth = bits;
    return limited(w, h, bits, readerBytes);
  };
  fuzz::THeapPeak::Start();
  const bool read = LoadPNGFromMemory(data, size, bitmap, admit, &report, &markers);
  fuzz::CheckDeclared(declared, fuzz::THeapPeak::Stop(), "the PNG reader");
  if (read != !report.Failure)
    std::abort(); // a failure always says why, and only a failure does
  if (!read)
    return 0;
  sink.CheckWhole(bitmap);
  if (sink.Taken())
    return 0;
  if (bitmap.BitsPerPixel() != depth || (depth != 24 && !(depth == 32 && report.KeepAlpha)) ||
      bitmap.Width() != width || bitmap.Height() != height)
    std::abort();
  TJpegMarkers carried;
  for (const TFailure& note : CorrectMetadata(markers, 1, 1, carried))
    if (!IsCameraDataNote(note.Kind))
      std::abort();
  return 0;
}
