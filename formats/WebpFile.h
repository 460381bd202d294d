// SPDX-License-Identifier: GPL-3.0-or-later
// WebP files through libwebp: read lossy and lossless, with alpha, an animation's first frame, and
// the ICCP, EXIF and XMP chunks; written lossy with the same chunks.
#pragma once
#include "formats/Jpeg.h"
#include "platform/Bitmap.h"
#include "platform/Failure.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quintaro {

// True for the bytes a WebP file starts with ("RIFF", its size, "WEBP").
bool RecogniseWebP(const std::uint8_t* head, std::size_t size);

// Decodes the file's still picture, or an animation's first frame as it shows on its canvas, into
// a 24-bit bitmap (row 0 at the top, blue, green, red), alpha laid over white (or, when Report asks
// to keep it, a 32-bit one with straight alpha), turned upright by
// the EXIF chunk's orientation. Data, when given, receives the orientation, the ICCP profile and
// the EXIF and XMP chunks before Admit is asked with the upright sides. Report, when given, says
// why it failed: NotPhoto, Damaged with libwebp's status, TooLarge, Stopped, or what opening the
// file says; a picture whose data ends early converts with EndsEarly, its missing rows white.
// The rows are never offered to Report's sink: libwebp's incremental decoder writes into one
// buffer of the whole picture (its public interface has no row callback), so the picture exists
// whole either way, and is decoded straight into the bitmap where it can be.
bool LoadWebPFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                  TReadReport* report, TJpegMarkers* data);
bool LoadWebPFromMemory(const std::uint8_t* bytes, std::size_t size, TBitmap& bitmap,
                        const TAdmit& admit, TReadReport* report, TJpegMarkers* data);

// The largest side a WebP file holds.
constexpr int MaxWebPSide = 16383;

// Encodes a bitmap (a 32-bit one with its straight alpha; others widened to 24 bits first) as a
// lossy WebP at Quality 1 to 100, method 4, with Data's profile as the ICCP chunk and its EXIF and
// XMP as the EXIF and "XMP " chunks (an extended file only when one of them is there). IPTC and the
// comment are not written. False when libwebp refuses, with its reason in Why when given.
bool EncodeWebP(std::vector<std::uint8_t>& out, const TBitmap& bitmap, int quality,
                const TJpegMarkers* data, std::string* why = nullptr);
bool SaveWebP(std::FILE* file, const TBitmap& bitmap, int quality, const TJpegMarkers* data);
// Bytes the encoder holds for a picture of these sides, its result included.
std::uint64_t WebPEncoderBytes(int width, int height);

} // namespace quintaro
