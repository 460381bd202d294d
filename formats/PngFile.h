// PNG files through libpng: every colour type and depth, interlaced or not, read into the 24-bit
// picture the conversion takes, with the profile and camera data the file holds.
#pragma once
#include "formats/Jpeg.h"
#include "platform/Bitmap.h"
#include "platform/Failure.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace quintaro {

// True when the bytes start with PNG's eight-byte signature.
bool RecognisePNG(const std::uint8_t* head, std::size_t size);

// Reads a PNG's default image (an animated PNG gives it too) as 24 bits, blue, green, red, row 0
// at the top, turned upright by the orientation of its eXIf chunk when the chunk comes before
// the image data. 16-bit samples become 8 bits as (v * 255 + 32767) / 65535; alpha (and tRNS) is
// laid over white as (c * a + 255 * (255 - a) + 127) / 255. gAMA, cHRM and sRGB leave the
// pixels alone.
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

} // namespace quintaro
