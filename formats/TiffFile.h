// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF files through libtiff: the first image, read into the 24-bit picture the conversion takes,
// with the profile and camera data the file holds.
#pragma once
#include "formats/Jpeg.h"
#include "platform/Bitmap.h"
#include "platform/Failure.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace quintaro {

// True when the bytes start with a TIFF header, little- or big-endian (classic or BigTIFF).
bool RecogniseTIFF(const std::uint8_t* head, std::size_t size);

// Reads a TIFF's first image as 24 bits, blue, green, red, row 0 at the top, turned upright by
// its Orientation tag: RGB, grey (either polarity), palette and CMYK, of 1 to 16 bits as each
// allows, in strips or tiles, contiguous or separate planes, with every compression libtiff
// decodes. 16-bit samples become 8 bits as (v * 255 + 32767) / 65535; an alpha channel is laid
// over white as (c * a + 255 * (255 - a) + 127) / 255 (or kept straight in a 32-bit bitmap when
// Report asks to keep it). CMYK goes through the file's own profile
// when it has one (the result then has none: it is sRGB), otherwise as plain ink amounts.
// Data, when given, receives the orientation, the ICC profile, the EXIF directory (as a block of
// its own: TIFF header and IFDs) and the XMP packet. Admit is asked with the upright sides before
// the picture is taken. Fails with the reason in Report: NotPhoto, Damaged (libtiff's words),
// TooLarge, Stopped, or what OpenForReading says; a file whose later strips or tiles cannot be
// read gives the rest grey and the warning EndsEarly.
bool LoadTIFFFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                  TReadReport* report, TJpegMarkers* data);
// The same from memory; Data gets no EXIF block here.
bool LoadTIFFFromMemory(const std::uint8_t* bytes, std::size_t size, TBitmap& bitmap,
                        const TAdmit& admit = {}, TReadReport* report = nullptr,
                        TJpegMarkers* data = nullptr);

} // namespace quintaro
