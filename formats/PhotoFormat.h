// The formats the program reads photos from: how each one's bytes are recognised and how it is
// loaded, in one table.
#pragma once
#include "formats/Jpeg.h"
#include "platform/Bitmap.h"
#include "platform/Failure.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quintaro {

// How many of a file's first bytes the recognisers look at (fewer when the file is shorter).
constexpr std::size_t PhotoHeadBytes = 64;

// Loads a photo: a 24-bit bitmap (blue, green, red; row 0 at the top) turned upright by the
// orientation the file holds, with the file's profile and camera data in Data when given.
// Admit is asked with the upright sides before anything large is taken. False with the reason
// in Report (when given) and an empty bitmap.
using TLoadPhoto = bool (*)(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                            TReadReport* report, TJpegMarkers* data);

// One format the program reads: how its bytes are recognised and how it is loaded.
struct TPhotoFormat {
  const char* Name; // "JPEG", "PNG", "TIFF", "WebP", "HEIF" (HEIC/HEIF/AVIF), "BMP"
  std::vector<std::u16string> Extensions; // the names it is listed under, capitals, with the dot
  bool (*Recognise)(const std::uint8_t* head, std::size_t size); // on the file's first bytes
  TLoadPhoto Load;
};

// The one table, in the order the formats are tried.
const std::vector<TPhotoFormat>& PhotoFormats();
// The format whose bytes start with Head, or nullptr when no format of the table recognises them.
const TPhotoFormat* RecognisePhoto(const std::uint8_t* head, std::size_t size);
// The names of the table's formats joined by ", " ("JPEG, PNG, BMP"): what was tried.
std::string PhotoFormatNames();

// Reads up to PhotoHeadBytes of the file's first bytes through the platform's non-blocking open.
// False with the reason in Failure (NotFound, NotRegularFile, EmptyFile, CannotRead).
bool ReadPhotoHead(const std::u16string& fileName, std::vector<std::uint8_t>& head,
                   TFailure* failure);

} // namespace quintaro
