// SPDX-License-Identifier: GPL-3.0-or-later
// The formats the program reads photos from and writes results in: how each one's bytes are
// recognised, how it is loaded and how a result is written, in one table.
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

// How many of a file's first bytes the recognisers look at (fewer when the file is shorter).
constexpr std::size_t PhotoHeadBytes = 64;

// Loads a photo: a 24-bit bitmap (blue, green, red; row 0 at the top) turned upright by the
// orientation the file holds, with the file's profile and camera data in Data when given. A
// picture with alpha is laid over white, or, when Report asks to keep the alpha (KeepAlpha), comes
// as 32 bits: blue, green, red, straight alpha.
// Admit is asked with the upright sides before anything large is taken. False with the reason
// in Report (when given) and an empty bitmap.
// When Report offers a row sink (Report->Rows) and it takes the picture (TRowSink::Takes), the
// rows go to the sink as they are decoded and the bitmap stays empty: JPEG, PNG (an interlaced
// one after its last pass), TIFF and BMP do so for the orientations that keep the sides (1 to 4).
using TLoadPhoto = bool (*)(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                            TReadReport* report, TJpegMarkers* data);

// The formats results are written in. BMP comes from the destination's BMP box, the others from
// the format chosen.
enum class TWriteFormat { JPEG, WebP, AVIF, PNG, BMP };

// Writes a result: Bitmap (24 bits, blue, green, red, row 0 at the top; 32 bits, blue, green, red,
// straight alpha, for writers that keep alpha; other depths are widened first) at Quality 1 to 100
// (lossless formats ignore it), with what Data holds of the profile and the camera data where the
// format carries it. False on any error, the file's contents then undefined.
using TSavePhoto = bool (*)(std::FILE* file, const TBitmap& bitmap, int quality,
                            const TJpegMarkers* data);

// Writes a result a row at a time as the rows come, top down, 24 bits: the bytes Save gives for
// the same picture. Each call is false once anything failed.
class TPhotoRowWriter {
public:
  virtual ~TPhotoRowWriter() = default;
  // Starts a result Width x Height at Quality into File, with what Data holds (see TSavePhoto).
  virtual bool Begin(std::FILE* file, int width, int height, int quality,
                     const TJpegMarkers* data) noexcept = 0;
  virtual bool Write(const std::uint8_t* row) noexcept = 0;
  // Ends the file once every row is written, and flushes it.
  virtual bool Finish() noexcept = 0;
};

// How a format is written.
struct TPhotoWriter {
  TWriteFormat Format;
  const char* Key; // as the settings and --format name it: "JPEG", "WEBP", "AVIF", "PNG", "BMP"
  // The names of its results, capitals, with the dot: the first is the one results get; a
  // destination named with any of them is written in this format.
  std::vector<std::u16string> Extensions;
  TSavePhoto Save;
  bool CarriesProfile;  // the ICC profile
  bool CarriesMetadata; // EXIF and XMP (unless the camera data is removed)
  bool CarriesIptc;     // IPTC and the comment as well
  // Bytes the encoder holds for a picture of these sides, its encoded result included.
  std::uint64_t (*EncoderBytes)(int width, int height);
  bool KeepsAlpha = false; // a 32-bit picture is written with its alpha
  // A writer that takes the rows as they come, for the formats whose encoders can; null for
  // the others, which take the whole picture.
  std::unique_ptr<TPhotoRowWriter> (*Rows)() = nullptr;
};

// One format the program reads: how its bytes are recognised and how it is loaded, and how a
// result is written in it, when it is.
struct TPhotoFormat {
  const char* Name; // "JPEG", "PNG", "TIFF", "WebP", "HEIF" (HEIC/HEIF/AVIF), "BMP"
  std::vector<std::u16string> Extensions; // the names it is listed under, capitals, with the dot
  bool (*Recognise)(const std::uint8_t* head, std::size_t size); // on the file's first bytes
  TLoadPhoto Load;
  const TPhotoWriter* Writer = nullptr; // nullptr: not written
};

// The one table, in the order the formats are tried.
const std::vector<TPhotoFormat>& PhotoFormats();
// The format whose bytes start with Head, or nullptr when no format of the table recognises them.
const TPhotoFormat* RecognisePhoto(const std::uint8_t* head, std::size_t size);
// The names of the table's formats joined by ", " ("JPEG, PNG, BMP"): what was tried.
std::string PhotoFormatNames();

// The writer of a format written (every TWriteFormat has one).
const TPhotoWriter& PhotoWriter(TWriteFormat format);
// The writer whose extensions hold FileName's (in any capitals), or nullptr.
const TPhotoWriter* PhotoWriterForName(const std::u16string& fileName);
// The format chosen by its key, Text in any capitals ("webp", "Avif"): JPEG, WEBP, AVIF or PNG
// (BMP is chosen by the BMP box alone); false for any other text.
bool ParseWriteFormat(const std::u16string& text, TWriteFormat& format);

// Reads up to PhotoHeadBytes of the file's first bytes through the platform's non-blocking open.
// False with the reason in Failure (NotFound, NotRegularFile, EmptyFile, CannotRead).
bool ReadPhotoHead(const std::u16string& fileName, std::vector<std::uint8_t>& head,
                   TFailure* failure);

} // namespace quintaro
