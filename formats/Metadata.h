// Camera data (EXIF, XMP, IPTC, the comment) carried from a photo into its result, corrected for
// the result, through Exiv2 on memory buffers.
#pragma once
#include "formats/Jpeg.h"
#include "platform/Failure.h"

namespace quintaro {

// Fills Result's EXIF, XMP, IPTC and comment with Source's, as they must read in an upright
// result of Width x Height pixels:
// - orientation 1 wherever it is written (EXIF's tag, XMP's tiff:Orientation);
// - the pixel dimensions (EXIF's PixelXDimension and PixelYDimension, XMP's exif: and tiff:
//   forms) the result's, where the source has them;
// - no embedded thumbnail (EXIF's second IFD, XMP's xmp:Thumbnails), and of Photoshop's resource
//   blocks only the IPTC record.
// Result's profile and orientation are left as they are. A block Exiv2 cannot read, or whose
// corrected form does not fit its marker, is left out: the returned failure is then MetadataLost
// with Exiv2's words, and None when everything was carried. Never throws, never prints; safe to
// call from several threads at once (they take turns in Exiv2).
TFailure CorrectMetadata(const TJpegMarkers& source, int width, int height, TJpegMarkers& result);

// The camera data of a TIFF file (UTF-8 path) as an EXIF block of its own (TIFF header and IFDs):
// its EXIF and GPS directories and the first IFD's descriptive tags (make, model, date, artist,
// copyright, orientation, resolution...), without the tags that describe the file's own picture
// (strips, tiles, samples, compression, profile, XMP). Empty when it has none or Exiv2 cannot
// read it. Never throws; takes turns in Exiv2 like CorrectMetadata.
std::vector<std::uint8_t> TiffCameraData(const std::string& path);

} // namespace quintaro
