// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files through libpng: every colour type and depth, interlaced or not, read into the 24-bit
// picture the conversion takes, with the profile and camera data the file holds; results written
// losslessly with the same.
#pragma once
#include "formats/Jpeg.h"
#include "platform/Bitmap.h"
#include "platform/Failure.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quintaro {

// True when the bytes start with PNG's eight-byte signature.
bool RecognisePNG(const std::uint8_t* head, std::size_t size);

// Reads a PNG's default image (an animated PNG gives it too) as 24 bits, blue, green, red, row 0
// at the top, turned upright by the orientation of its eXIf chunk when the chunk comes before
// the image data. 16-bit samples become 8 bits as (v * 255 + 32767) / 65535; alpha (and tRNS) is
// laid over white as (c * a + 255 * (255 - a) + 127) / 255, or, when Report asks to keep it, kept
// in a 32-bit bitmap (blue, green, red, straight alpha). gAMA, cHRM and sRGB leave the pixels
// alone.
// Data, when given, receives the orientation, the iCCP profile, the eXIf block and the XMP packet
// of the iTXt "XML:com.adobe.xmp". Admit is asked with the upright sides before the picture is
// taken. Fails with the reason in Report: NotPhoto, Damaged (libpng's words), TooLarge, Stopped,
// or what OpenForReading says; a file that ends inside the image data gives the rows read, the
// rest grey, and the warning EndsEarly.
bool LoadPNGFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                 TReadReport* report, TJpegMarkers* data);
bool LoadPNGFromMemory(const std::uint8_t* bytes, std::size_t size, TBitmap& bitmap,
                       const TAdmit& admit = {}, TReadReport* report = nullptr,
                       TJpegMarkers* data = nullptr);

// Writes a PNG a row at a time, top down, to a file or into memory: the bytes EncodePNG gives for
// the same picture. Each call is false once anything failed; Message then says what.
class TPngRows {
public:
  TPngRows();
  ~TPngRows();
  TPngRows(const TPngRows&) = delete;
  TPngRows& operator=(const TPngRows&) = delete;
  // Starts a picture Width x Height, 24 bits or, with Alpha, 32, into File or, when it is null,
  // into Out, with what Data holds of the profile and the camera data.
  bool Begin(std::FILE* file, std::vector<std::uint8_t>* out, int width, int height, bool alpha,
             const TJpegMarkers* data) noexcept;
  // The next row: blue, green, red (and alpha).
  bool Write(const std::uint8_t* row) noexcept;
  // Ends the file once every row is written, and flushes it.
  bool Finish() noexcept;
  const char* Message() const;

private:
  struct TState;
  std::unique_ptr<TState> F;
};

// Encodes a bitmap (widened to 24 bits first when it has fewer) as an 8-bit RGB PNG (RGBA for a
// 32-bit one: blue, green, red, straight alpha), not
// interlaced, at deflate level 6, every pixel as it is. Data's profile goes in iCCP (left out,
// as libpng's checks decide, when it is no RGB profile), its EXIF in eXIf and its XMP in the iTXt
// "XML:com.adobe.xmp", all before the image data. IPTC and the comment are not written. False
// when libpng refuses, with its words in Why when given.
bool EncodePNG(std::vector<std::uint8_t>& out, const TBitmap& bitmap, const TJpegMarkers* data,
               std::string* why = nullptr);
// The same into File; Quality is not used.
bool SavePNG(std::FILE* file, const TBitmap& bitmap, int quality, const TJpegMarkers* data);
// Bytes the encoder holds for a picture of these sides, its result included.
std::uint64_t PNGEncoderBytes(int width, int height);

} // namespace quintaro
