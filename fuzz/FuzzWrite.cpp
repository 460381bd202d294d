// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the writers' camera-data paths: any EXIF block, XMP packet and ICC profile goes
// through the correction a conversion makes for its result and into a small picture written by
// each writer (JPEG, WebP, AVIF, PNG) into memory, as a conversion chooses what to carry; every
// result is read back by our own reader and must be recognised as its format, with the picture's
// sides, its alpha where the format keeps it, orientation 1 wherever it is read, no camera data
// when it was removed, and the profile carried where the format takes any.
//
// The input:
//   byte 0, 1   width and height, 1 to 8 pixels (the low three bits, plus one)
//   byte 2      the photo's orientation (low four bits, 0 to 8 as read); bit 4: the picture has
//               alpha; bit 5: the camera data is removed (--strip)
//   byte 3      the quality, 1 to 100
//   byte 4, 5   the EXIF block's length, little-endian (cut to what follows)
//   byte 6, 7   the XMP packet's length, likewise
//   then the EXIF block, the XMP packet, and the rest is the ICC profile.
#include "formats/ColourProfile.h"
#include "formats/HeifFile.h"
#include "formats/Jpeg.h"
#include "formats/Metadata.h"
#include "formats/PhotoFormat.h"
#include "formats/PngFile.h"
#include "formats/WebpFile.h"
#include "platform/Orientation.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace quintaro;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes up to Wanted of the input's next bytes.
Bytes Take(const std::uint8_t*& data, std::size_t& size, std::size_t wanted) {
  const std::size_t n = std::min(wanted, size);
  Bytes taken(data, data + n);
  data += n;
  size -= n;
  return taken;
}

// A picture of gradients; with alpha, a ramp that holds transparent, partial and opaque pixels.
TBitmap MakePicture(int width, int height, bool alpha) {
  TBitmap bitmap;
  bitmap.SetSize(width, height, alpha ? 32 : 24);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, p += channels) {
      p[0] = static_cast<std::uint8_t>(x * 32);
      p[1] = static_cast<std::uint8_t>(y * 32);
      p[2] = static_cast<std::uint8_t>(128 + x * 8 - y * 8);
      if (alpha)
        p[3] = static_cast<std::uint8_t>((x + y) * 255 / (width + height));
    }
  }
  return bitmap;
}

// Writes through the writer's entry of the table, into memory as into a destination file.
bool Write(const TPhotoWriter& writer, const TBitmap& bitmap, int quality,
           const TJpegMarkers& carried, Bytes& out) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* file = open_memstream(&buffer, &length);
  if (!file)
    std::abort();
  const bool saved = writer.Save(file, bitmap, quality, &carried);
  std::fclose(file);
  out.assign(buffer, buffer + length);
  std::free(buffer);
  return saved;
}

bool ReadBack(TWriteFormat format, const Bytes& bytes, bool keepAlpha, TBitmap& bitmap,
              TJpegMarkers& markers) {
  // The pictures are at most 8 x 8: nothing to refuse (the HEIF reader counts 4 MB of its own).
  const TAdmit admit = [](int, int, int, std::uint64_t) { return true; };
  TReadReport report;
  report.KeepAlpha = keepAlpha;
  switch (format) {
  case TWriteFormat::JPEG:
    return LoadJPEGFromMemory(bytes.data(), bytes.size(), bitmap, false, admit, &markers, true);
  case TWriteFormat::WebP:
    return LoadWebPFromMemory(bytes.data(), bytes.size(), bitmap, admit, &report, &markers);
  case TWriteFormat::AVIF:
    return LoadHEIFFromMemory(bytes.data(), bytes.size(), bitmap, admit, &report, &markers);
  case TWriteFormat::PNG:
    return LoadPNGFromMemory(bytes.data(), bytes.size(), bitmap, admit, &report, &markers);
  case TWriteFormat::BMP:
    break;
  }
  return false;
}

[[noreturn]] void Fault(const TPhotoWriter& writer, const char* what) {
  std::fprintf(stderr, "%s result: %s\n", writer.Key, what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8)
    return 0;
  // One thread for the AV1 encoder, as one job of many has.
  static const bool oneThread = (SetHEIFDecodingThreads(1), true);
  (void)oneThread;
  const int width = (data[0] & 7) + 1, height = (data[1] & 7) + 1;
  const bool alpha = (data[2] & 0x10) != 0, strip = (data[2] & 0x20) != 0;
  const int quality = 1 + data[3] % 100;
  TJpegMarkers source;
  source.Orientation = (data[2] & 0x0F) % 9;
  const std::size_t exifBytes = data[4] | data[5] << 8, xmpBytes = data[6] | data[7] << 8;
  data += 8;
  size -= 8;
  source.Exif = Take(data, size, exifBytes);
  source.Xmp = Take(data, size, xmpBytes);
  source.Icc = Take(data, size, size);

  // What a conversion carries into a result of the writers below (each carries the profile,
  // EXIF and XMP; none but JPEG IPTC or the comment, which are not fuzzed here).
  TJpegMarkers carried;
  if (ProfileFitsRgbResult(source.Icc))
    carried.Icc = source.Icc;
  if (!strip && source.HasMetadata()) {
    for (const TFailure& note : CorrectMetadata(source, width, height, carried))
      if (!IsCameraDataNote(note.Kind))
        std::abort();
  }
  if (!carried.Exif.empty() && ExifOrientation(carried.Exif.data(), carried.Exif.size()) > 1)
    std::abort(); // the corrected block still turns the picture

  const TBitmap colour = MakePicture(width, height, false);
  const TBitmap withAlpha = alpha ? MakePicture(width, height, true) : TBitmap();
  for (TWriteFormat format :
       {TWriteFormat::JPEG, TWriteFormat::WebP, TWriteFormat::AVIF, TWriteFormat::PNG}) {
    const TPhotoWriter& writer = PhotoWriter(format);
    const bool keepAlpha = alpha && writer.KeepsAlpha;
    Bytes bytes;
    if (!Write(writer, keepAlpha ? withAlpha : colour, quality, carried, bytes))
      Fault(writer, "not written");
    const TPhotoFormat* recognised = RecognisePhoto(bytes.data(), bytes.size());
    if (!recognised || recognised->Writer != &writer)
      Fault(writer, "not recognised as its format");
    TBitmap read;
    TJpegMarkers markers;
    if (!ReadBack(format, bytes, keepAlpha, read, markers))
      Fault(writer, "not read back");
    if (read.Width() != width || read.Height() != height)
      Fault(writer, "read back with other sides");
    if (read.BitsPerPixel() != (keepAlpha ? 32 : 24))
      Fault(writer, "read back with another depth");
    if (markers.Orientation > 1 ||
        (!markers.Exif.empty() && ExifOrientation(markers.Exif.data(), markers.Exif.size()) > 1))
      Fault(writer, "read back turned");
    if (strip && markers.HasMetadata())
      Fault(writer, "camera data read back after it was removed");
    if (!carried.Icc.empty() && markers.Icc.empty() && format != TWriteFormat::PNG)
      Fault(writer, "profile lost");
  }
  return 0;
}
