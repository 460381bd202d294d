// SPDX-License-Identifier: GPL-3.0-or-later
// Why a file could not be converted, or what was wrong with one that was: a code made where it
// happens, with the detail its library or the system gave, shown by the front ends in their
// language.
#pragma once
#include <string>
#include <vector>

namespace quintaro {

class TRowSink; // Bitmap.h

enum class TFailureKind : int {
  None,
  // Failures: the photo was not converted and its destination is as it was.
  NotFound,       // the source is gone
  NotRegularFile, // a directory, FIFO or device named like a photo
  EmptyFile,      // the file holds no byte, or no picture
  NotJPEG,        // not a JPEG file
  NotBMP,         // not a BMP file
  NotPhoto,       // bytes of no format read (Detail: the formats tried, "JPEG, PNG, ...")
  Damaged,        // the reader stopped on an error (Detail: its message)
  TooLarge,       // the conversion would need more memory than it may take
  CannotRead,     // opening or reading failed (Detail: the system's reason)
  CannotWrite,    // the result could not be written or put in place (Detail: the system's reason)
  WriteProtected, // the destination has no write permission bit and is not replaced
  NameTaken,      // the destination is another photo, named like the source in other capitals
  Stopped,        // the batch was stopped while this photo was in work
  // Refused before reading: a path from a list that names no photo of the batch.
  AbsolutePath,       // a listed path that is absolute, not relative to the source directory
  OutsideSource,      // a listed path whose ".." climbs out of the source directory
  OutsideDestination, // the destination directory resolves (through a link) out of DEST
  NotPhotoName,       // a listed name that is not one of the kind read (Detail: the masks)
  // Warnings: the photo was converted, but its picture is not whole
  EndsEarly, // the JPEG data ends before the picture does; the rest is libjpeg's grey
  // Notes: the photo was converted whole, but a block of its camera data is not in the result
  // (Detail: Exiv2's words, or why)
  ExifLeftOut,       // the EXIF data could not be read or corrected
  ExifPartlyLeftOut, // Exiv2 skipped part of the EXIF data; the rest was carried
  XmpLeftOut,        // the XMP packet could not be read or corrected
  IptcLeftOut,       // the IPTC record could not be read or corrected
  MetadataLost,      // none of the camera data could be handled (Exiv2 did not start, no memory)
  // Warnings: the photo was converted whole, but
  DateNotKept,   // the result could not be given its photo's modification time (Detail: why)
  OverByteLimit, // even at quality 1 the result is larger than the limit (Detail: its bytes)
};

// True for the kinds that say a block of camera data was left out, not that the picture is damaged.
inline bool IsCameraDataNote(TFailureKind kind) {
  return kind >= TFailureKind::ExifLeftOut && kind <= TFailureKind::MetadataLost;
}
// True for the kinds that say the picture was converted whole but a request was not met (the
// file date, the byte limit).
inline bool IsRequestNotMet(TFailureKind kind) {
  return kind == TFailureKind::DateNotKept || kind == TFailureKind::OverByteLimit;
}
// True for the kinds that say the picture itself is not whole.
inline bool IsPictureDamage(TFailureKind kind) {
  return !IsCameraDataNote(kind) && !IsRequestNotMet(kind);
}

struct TFailure {
  TFailureKind Kind = TFailureKind::None;
  std::string Detail; // UTF-8; empty when the kind says it all

  explicit operator bool() const { return Kind != TFailureKind::None; }
};

// What a reader says of a file besides its picture.
struct TReadReport {
  // Asked of the reader: a picture with an alpha channel comes as 32 bits (blue, green, red,
  // straight alpha) instead of being laid over white. A picture without alpha stays 24 bits.
  bool KeepAlpha = false;
  // Offered to the reader: where it may hand its rows as it decodes them (TRowSink), or nullptr.
  TRowSink* Rows = nullptr;
  // Said by the reader before it offers its rows: they come from the bottom up (a bottom-up BMP;
  // orientations 3 and 4 say so themselves), and camera data may follow them in the file (a
  // PNG's chunks after its image data), so that it is not all read when the rows come.
  bool RowsFromTheBottom = false;
  bool DataAfterRows = false;
  TFailure Failure;               // why it gave no picture
  std::vector<TFailure> Warnings; // what was wrong in a picture it still gave
};

// Sets Failure unless it is set already: the first reason is the one that counts.
inline void SetFailure(TFailure* failure, TFailureKind kind, std::string detail = {}) {
  if (failure && !*failure) {
    failure->Kind = kind;
    failure->Detail = std::move(detail);
  }
}

} // namespace quintaro
