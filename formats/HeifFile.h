// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC, HEIF and AVIF files through libheif: the primary image with the file's own rotation,
// mirror and crop applied, its colour profile (or one made from its nclx colour description),
// and its Exif and XMP blocks. AVIF files written through libheif's AV1 encoder.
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

// True for an ISO base media file whose ftyp box names a HEIF or AVIF brand.
bool RecogniseHEIF(const std::uint8_t* head, std::size_t size);

// Decodes the primary image into a 24-bit bitmap (row 0 at the top, blue, green, red), 10- and
// 12-bit images through libheif's 8-bit output, alpha laid over white (kept in a 32-bit bitmap,
// straight, when Report asks to keep it). libheif turns the picture
// by the file's irot, imir and clap; the EXIF orientation describes the picture as stored and is
// not applied again, so Data's orientation is 1 (upright). Data, when given, receives the ICC
// profile, the Exif block (TIFF header and IFDs) and the XMP packet before Admit is asked.
// Report, when given, says why it failed: Damaged with libheif's message, TooLarge,
// Stopped, or what opening the file says.
// The rows are never offered to Report's sink: libheif hands over the whole decoded picture at
// once, so a HEIC or AVIF photo is held whole, as the memory check counts it.
bool LoadHEIFFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                  TReadReport* report, TJpegMarkers* data);
bool LoadHEIFFromMemory(const std::uint8_t* bytes, std::size_t size, TBitmap& bitmap,
                        const TAdmit& admit, TReadReport* report, TJpegMarkers* data);

// The ICC profile equivalent to an nclx colour description (ITU-T H.273 codes), made with Little
// CMS; empty for sRGB (BT.709 primaries with the sRGB transfer, or either unspecified), which
// needs none, and for codes it cannot describe.
std::vector<std::uint8_t> NclxProfile(int primaries, int transfer);

// The most threads libheif itself decodes one photo's tiles with. A batch of several photos at
// once sets it so that its jobs and their threads together keep to the processors.
void SetHEIFDecodingThreads(int threads);
int HEIFDecodingThreads();

// The AV1 encoder's speed setting (aom's cpu-used, 0 slowest to 9 fastest) for AVIF results.
constexpr int AVIFSpeed = 8;
// Quality from which AVIF results keep full chroma (4:4:4); below it 4:2:0.
constexpr int AVIFFullChromaQuality = 90;

// Encodes a bitmap (a 32-bit one with its straight alpha; others widened to 24 bits first) as a
// lossy AVIF through libheif's AV1 encoder at Quality 1 to 100 and AVIFSpeed, with Data's profile
// as a colr box of type prof, its EXIF as the Exif block and its XMP as the application/rdf+xml
// mime block. IPTC and the comment are not written. The encoder works on HEIFDecodingThreads()
// threads. False when libheif refuses, with its words in Why when given.
bool EncodeAVIF(std::vector<std::uint8_t>& out, const TBitmap& bitmap, int quality,
                const TJpegMarkers* data, std::string* why = nullptr);
bool SaveAVIF(std::FILE* file, const TBitmap& bitmap, int quality, const TJpegMarkers* data);
// Bytes the encoder holds for a picture of these sides, its result included.
std::uint64_t AVIFEncoderBytes(int width, int height);

// The largest side libheif is let read (its own limit, besides the memory admission).
constexpr int MaxHEIFSide = 65535;

} // namespace quintaro
