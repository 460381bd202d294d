// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG files through libjpeg: decoding to our bitmap and encoding from it, with the parameters
// the conversion is defined by.
#pragma once
#include "platform/Bitmap.h"
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quintaro {

// What a JPEG file holds besides its picture, as far as a conversion carries it: each block is the
// payload of its markers without the name that starts it.
struct TJpegMarkers {
  int Orientation = 0;            // EXIF orientation 1 to 8; 0 when there is none or it is invalid
  std::vector<std::uint8_t> Icc;  // the ICC profile, its APP2 chunks joined in order
  std::vector<std::uint8_t> Exif; // the first APP1 "Exif": TIFF header and IFDs
  std::vector<std::uint8_t> Xmp;  // the first APP1 of the XMP namespace: the XMP packet
  std::vector<std::uint8_t> Iptc; // the APP13 "Photoshop 3.0" blocks joined: their resource blocks
  std::vector<std::uint8_t> Comment; // the first COM marker
  bool HasMetadata() const {
    return !Exif.empty() || !Xmp.empty() || !Iptc.empty() || !Comment.empty();
  }
};

// Largest payloads one marker holds after its name (a marker's length counts itself, 2 bytes).
constexpr std::size_t MaxExifBytes = 65533 - 6;  // after "Exif\0\0"
constexpr std::size_t MaxXmpBytes = 65533 - 29;  // after "http://ns.adobe.com/xap/1.0/\0"
constexpr std::size_t MaxIptcBytes = 65533 - 14; // after "Photoshop 3.0\0"
constexpr std::size_t MaxCommentBytes = 65533;
// jpeg_write_icc_profile's limit: 255 chunks of 65519 bytes.
constexpr std::size_t MaxIccBytes = 255u * 65519u;

// True when the bytes start as a JPEG file does: with the start-of-image marker.
bool RecogniseJPEG(const std::uint8_t* head, std::size_t size);

// Decodes at full size with the floating-point DCT, fancy upsampling and block smoothing.
// Colour files give 24 bits (blue, green, red); CMYK and YCCK files are turned into RGB: into
// sRGB through the file's own CMYK profile when it has one that Little CMS can use (perceptual
// intent, black point compensation), otherwise by the plain formula, without any profile.
// One-component files, and every file when QuantizeColours is set (8-bit displays), give 8 bits
// with a palette of at most 236 entries, Floyd-Steinberg dithered by libjpeg.
// libjpeg's warnings are ignored; an error gives false and an empty bitmap.
// Report, when given, says why it failed (NotJPEG, Damaged with libjpeg's message, TooLarge,
// Stopped, or what OpenForReading says) and warns of data that ends early (EndsEarly).
// Markers, when given, receives the file's orientation, profile and camera data before Admit is
// asked (so that Admit may look at the orientation); the bytes they hold are counted in the
// reader's own bytes. A damaged profile or orientation is left out, never an error.
// With TurnUpright (and Markers), the picture comes out turned upright by the file's orientation
// as it is decoded, byte for byte as TurnUpright turns it, with no second picture; Admit is then
// given the upright sides. Markers keeps the orientation read.
// With Report offering a row sink that takes the picture (upright sides that are the stored
// ones, orientations 1 to 4), the rows go to it as libjpeg gives them (8-bit ones widened through
// the colormap) and Bitmap stays empty; a file too short to hold the blocks it claims, or coded
// arithmetically, is never offered, so that it is refused for the picture it would take.
bool LoadJPEGFile(const std::u16string& fileName, TBitmap& bitmap, bool quantizeColours = false,
                  const TAdmit& admit = {}, TReadReport* report = nullptr,
                  TJpegMarkers* markers = nullptr, bool turnUpright = false);
bool LoadJPEGFromMemory(const std::uint8_t* data, std::size_t size, TBitmap& bitmap,
                        bool quantizeColours = false, const TAdmit& admit = {},
                        TJpegMarkers* markers = nullptr, bool turnUpright = false);

// Encodes a 24-bit bitmap (other depths are widened first) as a baseline YCbCr JFIF file:
// jpeg_set_defaults, JDCT_FLOAT, jpeg_set_quality(Quality, TRUE). False on any error.
// Markers, when given, are written after the JFIF marker in this order: EXIF, XMP, the ICC
// profile, IPTC, the comment; a block larger than its marker holds is left out. Without markers,
// or with empty ones, the file is byte for byte the one without.
bool SaveJPEG(std::FILE* file, const TBitmap& bitmap, int quality,
              const TJpegMarkers* markers = nullptr);
bool SaveJPEGToMemory(std::vector<std::uint8_t>& out, const TBitmap& bitmap, int quality,
                      const TJpegMarkers* markers = nullptr);

// Writes a JPEG a few rows at a time, top down, to a file or into memory: the bytes SaveJPEG
// gives for the same picture. Each call is false once anything failed (a write error, memory).
class TJpegRows {
public:
  TJpegRows();
  ~TJpegRows();
  TJpegRows(const TJpegRows&) = delete;
  TJpegRows& operator=(const TJpegRows&) = delete;
  // Starts a picture Width x Height of Quality (clamped to 1..100) into File or, when it is
  // null, into Out, with what Markers holds of the profile and camera data.
  bool Begin(std::FILE* file, std::vector<std::uint8_t>* out, int width, int height, int quality,
             const TJpegMarkers* markers) noexcept;
  // The next Count rows, 24 bits, blue, green, red.
  bool Write(const std::uint8_t* const* rows, int count) noexcept;
  // Ends the file once every row is written, and flushes it.
  bool Finish() noexcept;

private:
  struct TState;
  std::unique_ptr<TState> F;
};

// Bytes libjpeg itself holds while encoding a picture of this width (rows and tables).
std::uint64_t JPEGEncoderBytes(int width);

// When set, every JPEG is decoded to at most 236 colours (the display had 8 bits or fewer at
// start). The desktop program sets it once.
void SetQuantizeAllJPEG(bool on);
bool QuantizeAllJPEG();

} // namespace quintaro
