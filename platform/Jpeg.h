// JPEG files through libjpeg: decoding to our bitmap and encoding from it, with the parameters
// the conversion is defined by.
#pragma once
#include "platform/Bitmap.h"
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quintaro {

// Decodes at full size with the floating-point DCT, fancy upsampling and block smoothing.
// Colour files give 24 bits (blue, green, red); CMYK and YCCK files are turned into RGB.
// One-component files, and every file when QuantizeColours is set (8-bit displays), give 8 bits
// with a palette of at most 236 entries, Floyd-Steinberg dithered by libjpeg.
// libjpeg's warnings are ignored; an error gives false and an empty bitmap.
// Report, when given, says why it failed (NotJPEG, Damaged with libjpeg's message, TooLarge,
// Stopped, or what OpenForReading says) and warns of data that ends early (EndsEarly).
bool LoadJPEGFile(const std::u16string& fileName, TBitmap& bitmap, bool quantizeColours = false,
                  const TAdmit& admit = {}, TReadReport* report = nullptr);
bool LoadJPEGFromMemory(const std::uint8_t* data, std::size_t size, TBitmap& bitmap,
                        bool quantizeColours = false, const TAdmit& admit = {});

// Encodes a 24-bit bitmap (other depths are widened first) as a baseline YCbCr JFIF file:
// jpeg_set_defaults, JDCT_FLOAT, jpeg_set_quality(Quality, TRUE). False on any error.
bool SaveJPEG(std::FILE* file, const TBitmap& bitmap, int quality);
bool SaveJPEGToMemory(std::vector<std::uint8_t>& out, const TBitmap& bitmap, int quality);

// Bytes libjpeg itself holds while encoding a picture of this width (rows and tables).
std::uint64_t JPEGEncoderBytes(int width);

// When set, every JPEG is decoded to at most 236 colours (the display had 8 bits or fewer at
// start). The desktop program sets it once.
void SetQuantizeAllJPEG(bool on);
bool QuantizeAllJPEG();

} // namespace quintaro
