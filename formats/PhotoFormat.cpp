// The table of the formats photos are read from, and recognising a file by its first bytes.
#include "formats/PhotoFormat.h"
#include "formats/BmpFile.h"
#include "formats/Jpeg.h"
#include "formats/PngFile.h"
#include "formats/TiffFile.h"
#include "platform/Files.h"
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quintaro {

namespace {

bool LoadJPEGPhoto(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                   TReadReport* report, TJpegMarkers* data) {
  // Upright as it is decoded: the longer side, the copy path and the resampler all work on the
  // upright picture.
  return LoadJPEGFile(fileName, bitmap, false, admit, report, data, true);
}

bool LoadBMPPhoto(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                  TReadReport* report, TJpegMarkers*) {
  return LoadBMPFile(fileName, bitmap, admit, report);
}

} // namespace

const std::vector<TPhotoFormat>& PhotoFormats() {
  static const std::vector<TPhotoFormat> formats = {
      {"JPEG", {u".JPG", u".JPEG", u".JPE", u".JFIF"}, RecogniseJPEG, LoadJPEGPhoto},
      {"PNG", {u".PNG"}, RecognisePNG, LoadPNGFile},
      {"TIFF", {u".TIF", u".TIFF"}, RecogniseTIFF, LoadTIFFFile},
      {"BMP", {u".BMP"}, RecogniseBMP, LoadBMPPhoto},
  };
  return formats;
}

const TPhotoFormat* RecognisePhoto(const std::uint8_t* head, std::size_t size) {
  if (!head)
    return nullptr;
  for (const TPhotoFormat& format : PhotoFormats())
    if (format.Recognise(head, size))
      return &format;
  return nullptr;
}

std::string PhotoFormatNames() {
  std::string names;
  for (const TPhotoFormat& format : PhotoFormats()) {
    if (!names.empty())
      names += ", ";
    names += format.Name;
  }
  return names;
}

bool ReadPhotoHead(const std::u16string& fileName, std::vector<std::uint8_t>& head,
                   TFailure* failure) {
  head.clear();
  const int fd = OpenForReading(fileName, failure);
  if (fd < 0)
    return false;
  head.resize(PhotoHeadBytes);
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      SetFailure(failure, TFailureKind::CannotRead, std::strerror(errno));
      close(fd);
      return false;
    }
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  head.resize(got);
  if (got == 0) {
    SetFailure(failure, TFailureKind::EmptyFile);
    return false;
  }
  return true;
}

} // namespace quintaro
