// SPDX-License-Identifier: GPL-3.0-or-later
// Camera data (EXIF, XMP, IPTC, the comment) carried from a photo into its result, corrected for
// the result, through Exiv2 on memory buffers.
#pragma once
#include "formats/Jpeg.h"
#include "platform/Failure.h"
#include <vector>

namespace quintaro {

// Fills Result's EXIF, XMP, IPTC and comment with Source's, as they must read in an upright
// result of Width x Height pixels:
// - orientation 1 wherever it is written (every orientation entry of EXIF's picture directories,
//   however many a file has, and XMP's tiff:Orientation);
// - the pixel dimensions (EXIF's PixelXDimension and PixelYDimension, XMP's exif: and tiff:
//   forms) the result's, where the source has them;
// - no embedded thumbnail (EXIF's second IFD, XMP's xmp:Thumbnails), and of Photoshop's resource
//   blocks only the IPTC record;
// - no xmpNote:HasExtendedXMP, since the extended XMP packet is not carried.
// Result's profile and orientation are left as they are. A block Exiv2 cannot read, or whose
// corrected form does not fit its marker, is left out with a note of its own kind (ExifLeftOut,
// XmpLeftOut, IptcLeftOut) in Exiv2's words where it gave some; EXIF that Exiv2 read only in part
// is carried with an ExifPartlyLeftOut note. An XMP packet that Exiv2 refuses but that says nothing
// the result changes (no orientation other than 1, no pixel dimensions, no thumbnail or extension)
// is carried unchanged, without a note. An empty list: everything was carried. Never throws, never
// prints; safe to call from several threads at once (they take turns in Exiv2).
std::vector<TFailure> CorrectMetadata(const TJpegMarkers& source, int width, int height,
                                      TJpegMarkers& result);

// The camera data of a TIFF file (UTF-8 path) as an EXIF block of its own (TIFF header and IFDs):
// its EXIF and GPS directories and the first IFD's descriptive tags (make, model, date, artist,
// copyright, orientation, resolution...), without the tags that describe the file's own picture
// (strips, tiles, samples, compression, profile, XMP). Empty when it has none or Exiv2 cannot
// read it. Never throws; takes turns in Exiv2 like CorrectMetadata.
std::vector<std::uint8_t> TiffCameraData(const std::string& path);

} // namespace quintaro
