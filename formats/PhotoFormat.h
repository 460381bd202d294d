// The formats of photos the program reads, each with how its bytes are recognised and how it is
// loaded, in one table.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Failure.h"
#include "platform/Jpeg.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quintaro {

// Loads a file into an upright 24-bit bitmap (or 8 bits for JPEG's grey and quantised pictures),
// its orientation, profile and camera data into Data, asking Admit before the picture's memory is
// taken.
using TLoadPhoto = bool (*)(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                            TReadReport* report, TJpegMarkers* data);

// One format the program reads: how its bytes are recognised and how it is loaded.
struct TPhotoFormat {
  const char* Name;                       // "JPEG", "WebP", "HEIF" (HEIC/HEIF/AVIF)
  std::vector<std::u16string> Extensions; // the names it is listed under, capitals, with the dot
  bool (*Recognise)(const std::uint8_t* head, std::size_t size); // the file's first bytes
  TLoadPhoto Load;
};

// How many of a file's first bytes Recognise is given (fewer when the file is shorter).
constexpr std::size_t PhotoHeadBytes = 64;

const std::vector<TPhotoFormat>& PhotoFormats();                                // the one table
const TPhotoFormat* RecognisePhoto(const std::uint8_t* head, std::size_t size); // nullptr: none

// JPEG's row of the table: its first bytes, and its reader turning the picture upright.
bool RecogniseJPEG(const std::uint8_t* head, std::size_t size);
bool LoadJPEGPhoto(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                   TReadReport* report, TJpegMarkers* data);

} // namespace quintaro
