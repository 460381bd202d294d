// The table of the photo formats read.
#include "formats/PhotoFormat.h"
#include "formats/HeifFile.h"
#include "formats/WebpFile.h"

namespace quintaro {

bool RecogniseJPEG(const std::uint8_t* head, std::size_t size) {
  // The start of image marker; what follows is libjpeg's to judge.
  return size >= 2 && head[0] == 0xFF && head[1] == 0xD8;
}

bool LoadJPEGPhoto(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                   TReadReport* report, TJpegMarkers* data) {
  TJpegMarkers own;
  return LoadJPEGFile(fileName, bitmap, QuantizeAllJPEG(), admit, report, data ? data : &own, true);
}

const std::vector<TPhotoFormat>& PhotoFormats() {
  static const std::vector<TPhotoFormat> formats = {
      {"JPEG", {u".JPG", u".JPEG", u".JPE", u".JFIF"}, RecogniseJPEG, LoadJPEGPhoto},
      {"HEIF", {u".HEIC", u".HEIF", u".HIF", u".AVIF"}, RecogniseHEIF, LoadHEIFFile},
      {"WebP", {u".WEBP"}, RecogniseWebP, LoadWebPFile},
  };
  return formats;
}

const TPhotoFormat* RecognisePhoto(const std::uint8_t* head, std::size_t size) {
  for (const TPhotoFormat& format : PhotoFormats())
    if (format.Recognise(head, size))
      return &format;
  return nullptr;
}

} // namespace quintaro
