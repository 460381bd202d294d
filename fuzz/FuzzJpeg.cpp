// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the JPEG reader: any bytes are decoded in colour and with the quantised
// palette, never holding more memory than the reader declared before it took any, and whatever
// decodes is turned upright and widened to 24 bits; a file with an orientation is decoded once
// more turned as it is read, which must give the same bytes. The markers read with the picture go
// through the camera-data correction and are written into a JPEG again.
#include "formats/Jpeg.h"
#include "formats/Metadata.h"
#include "fuzz/FuzzLimits.h"
#include "platform/Orientation.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace quintaro;

namespace {

// The markers as a conversion carries them: corrected, written after a tiny picture, read back.
void CarryMarkers(const TJpegMarkers& markers, int width, int height) {
  TJpegMarkers carried;
  carried.Icc = markers.Icc;
  for (const TFailure& note : CorrectMetadata(markers, width, height, carried))
    if (!IsCameraDataNote(note.Kind))
      std::abort();
  TBitmap tiny;
  tiny.SetSize(1, 1, 24, true);
  std::vector<std::uint8_t> written;
  if (!SaveJPEGToMemory(written, tiny, 80, &carried))
    std::abort();
  TJpegMarkers back;
  if (!LoadJPEGFromMemory(written.data(), written.size(), tiny, false, {}, &back))
    std::abort();
  // What was written is read back as it was (the corrected orientation is 1, or none).
  if (back.Icc != carried.Icc || back.Exif != carried.Exif || back.Xmp != carried.Xmp ||
      back.Iptc != carried.Iptc || back.Comment != carried.Comment)
    std::abort();
  if (back.Orientation > 1)
    std::abort();
}

// The same picture: sides, depth, palette and every row's pixels.
bool SamePicture(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel() ||
      a.Palette != b.Palette)
    return false;
  const auto rowBytes = static_cast<std::size_t>(a.Width()) * a.BitsPerPixel() / 8;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), rowBytes) != 0)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool quantize : {false, true}) {
    TBitmap bitmap;
    TJpegMarkers markers;
    fuzz::TDeclared declared;
    fuzz::THeapPeak::Start();
    const bool read =
        LoadJPEGFromMemory(data, size, bitmap, quantize, fuzz::LimitedAdmit(&declared), &markers);
    fuzz::CheckDeclared(declared, fuzz::THeapPeak::Stop(), "the JPEG reader");
    if (!read)
      continue;
    // A decoded picture has pixels, and a palette for every index libjpeg may write.
    if (bitmap.Empty())
      std::abort();
    if (bitmap.BitsPerPixel() == 8 && bitmap.Palette.empty())
      std::abort();
    const int width = bitmap.Width(), height = bitmap.Height();
    TurnUpright(bitmap, markers.Orientation);
    if (markers.Orientation >= 2) {
      TBitmap upright;
      TJpegMarkers again;
      fuzz::TDeclared declaredUpright;
      // The band of stored rows a quarter turn takes may tip a picture over the limit.
      bool refused = false;
      const TAdmit limited = fuzz::LimitedAdmit(&declaredUpright);
      const TAdmit admit = [&](int w, int h, int bits, std::uint64_t readerBytes) {
        refused = !limited(w, h, bits, readerBytes);
        return !refused;
      };
      fuzz::THeapPeak::Start();
      const bool readUpright =
          LoadJPEGFromMemory(data, size, upright, quantize, admit, &again, true);
      fuzz::CheckDeclared(declaredUpright, fuzz::THeapPeak::Stop(), "the turning JPEG reader");
      if (!refused && (!readUpright || !SamePicture(upright, bitmap)))
        std::abort();
    }
    const bool swapped = SwapsSides(markers.Orientation);
    if (bitmap.Width() != (swapped ? height : width) ||
        bitmap.Height() != (swapped ? width : height))
      std::abort();
    bitmap.ConvertTo24Bit();
    if (!quantize)
      CarryMarkers(markers, bitmap.Width(), bitmap.Height());
  }
  return 0;
}
