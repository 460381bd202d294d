// SPDX-License-Identifier: GPL-3.0-or-later
// The table of the formats photos are read from and results written in, and recognising a file by
// its first bytes.
#include "formats/PhotoFormat.h"
#include "formats/BmpFile.h"
#include "formats/HeifFile.h"
#include "formats/Jpeg.h"
#include "formats/PngFile.h"
#include "formats/TiffFile.h"
#include "formats/WebpFile.h"
#include "platform/Files.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unistd.h>

namespace quintaro {

namespace {

// Adapts LoadJPEGFile to the TLoadPhoto signature the format table holds, passing on the admit
// check, the report and the camera-data destination unchanged.
bool LoadJPEGPhoto(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                   TReadReport* report, TJpegMarkers* data) {
  // Upright as it is decoded: the longer side, the copy path and the resampler all work on the
  // upright picture.
  return LoadJPEGFile(fileName, bitmap, false, admit, report, data, true);
}

// BMP carries no profile or camera data, so the TJpegMarkers argument is unnamed and never
// touched; the adapter exists only to match TLoadPhoto.
bool LoadBMPPhoto(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                  TReadReport* report, TJpegMarkers*) {
  return LoadBMPFile(fileName, bitmap, admit, report);
}

// Adapts SaveJPEG to the TSavePhoto slot of the writers table.
bool SaveJPEGPhoto(std::FILE* file, const TBitmap& bitmap, int quality, const TJpegMarkers* data) {
  return SaveJPEG(file, bitmap, quality, data);
}

// Begin returns false on a null file before FRows is touched, so a destination that failed to open
// shows up as a failed Begin rather than a crash.
class TJpegRowWriter final : public TPhotoRowWriter {
public:
  bool Begin(std::FILE* file, int width, int height, int quality,
             const TJpegMarkers* data) noexcept override {
    return file && FRows.Begin(file, nullptr, width, height, quality, data);
  }
  // TJpegRows::Write takes an array of row pointers and a count, so one row goes as a one-element
  // array, matching TPhotoRowWriter's one-row-per-call rule.
  bool Write(const std::uint8_t* row) noexcept override { return FRows.Write(&row, 1); }
  bool Finish() noexcept override { return FRows.Finish(); }

private:
  TJpegRows FRows;
};

std::unique_ptr<TPhotoRowWriter> JPEGRowWriter() {
  return std::make_unique<TJpegRowWriter>();
}

class TPngRowWriter final : public TPhotoRowWriter {
public:
  // The quality is unnamed because PNG is lossless, and TSavePhoto lets lossless formats ignore
  // it.
  bool Begin(std::FILE* file, int width, int height, int,
             const TJpegMarkers* data) noexcept override {
    return file && FRows.Begin(file, nullptr, width, height, false, data);
  }
  bool Write(const std::uint8_t* row) noexcept override { return FRows.Write(row); }
  bool Finish() noexcept override { return FRows.Finish(); }

private:
  TPngRows FRows;
};

std::unique_ptr<TPhotoRowWriter> PNGRowWriter() {
  return std::make_unique<TPngRowWriter>();
}

// Quality and Data are both dropped, which agrees with BMP's table row declaring no profile,
// metadata or IPTC carried.
bool SaveBMPPhoto(std::FILE* file, const TBitmap& bitmap, int, const TJpegMarkers*) {
  return SaveBMP(file, bitmap);
}

// True when A and B are one text in any capitals of the ASCII letters (the table's names are
// ASCII; any other character must match exactly).
template <class TChar>
bool SameInAnyCapitals(std::u16string_view a, std::basic_string_view<TChar> b) {
  // Only a to z are folded, by subtracting 32, so 'p' (0x70) becomes 'P' (0x50); every other code
  // point is left as it is and must match exactly.
  const auto upper = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; };
  // The sizes are compared first because the three-iterator std::equal would read past the end of
  // B if B were shorter.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, TChar y) {
           // The narrow character is made unsigned before widening, so a byte of 0x80 or above
           // compares as that value rather than a sign-extended one.
           return upper(x) == upper(static_cast<std::make_unsigned_t<TChar>>(y));
         });
}

// BMP has no encoder holding memory, so it reports 0 bytes for any sides.
std::uint64_t NoEncoderBytes(int, int) {
  return 0;
}
// Only the width is passed on; the height is ignored for JPEG.
std::uint64_t JPEGBytes(int width, int) {
  return JPEGEncoderBytes(width);
}

// The writers, in the order of TWriteFormat.
const TPhotoWriter Writers[] = {
    {TWriteFormat::JPEG,
     "JPEG",
     {u".JPG", u".JPEG", u".JPE", u".JFIF"},
     SaveJPEGPhoto,
     true,
     true,
     true,
     JPEGBytes,
     false,
     JPEGRowWriter},
    {TWriteFormat::WebP, "WEBP", {u".WEBP"}, SaveWebP, true, true, false, WebPEncoderBytes, true},
    {TWriteFormat::AVIF, "AVIF", {u".AVIF"}, SaveAVIF, true, true, false, AVIFEncoderBytes, true},
    {TWriteFormat::PNG,
     "PNG",
     {u".PNG"},
     SavePNG,
     true,
     true,
     false,
     PNGEncoderBytes,
     true,
     PNGRowWriter},
    {TWriteFormat::BMP, "BMP", {u".BMP"}, SaveBMPPhoto, false, false, false, NoEncoderBytes},
};

} // namespace

// Indexing by the enum value is correct only while Writers lists one entry per TWriteFormat in
// declaration order; for example, PNG (value 3) is the fourth entry.
const TPhotoWriter& PhotoWriter(TWriteFormat format) {
  return Writers[static_cast<std::size_t>(format)];
}

// The first match in table order wins. The table's extensions include the dot, so a name with no
// extension matches nothing and gives nullptr.
const TPhotoWriter* PhotoWriterForName(const std::u16string& fileName) {
  const std::u16string ext = ExtractFileExt(fileName);
  for (const TPhotoWriter& writer : Writers)
    for (const std::u16string& name : writer.Extensions)
      if (SameInAnyCapitals(ext, std::u16string_view(name)))
        return &writer;
  return nullptr;
}

// BMP is skipped on purpose, so "bmp" returns false. Format is written only on success and
// otherwise keeps its old value.
bool ParseWriteFormat(const std::u16string& text, TWriteFormat& format) {
  for (const TPhotoWriter& writer : Writers)
    if (writer.Format != TWriteFormat::BMP &&
        SameInAnyCapitals(text, std::string_view(writer.Key))) {
      format = writer.Format;
      return true;
    }
  return false;
}

// A function-local static is built once, on the first call. Its Writer pointers point into the
// static Writers array, so they stay valid. TIFF is read but never written, and HEIF results go to
// the AVIF writer.
const std::vector<TPhotoFormat>& PhotoFormats() {
  static const std::vector<TPhotoFormat> formats = {
      {"JPEG",
       {u".JPG", u".JPEG", u".JPE", u".JFIF"},
       RecogniseJPEG,
       LoadJPEGPhoto,
       &PhotoWriter(TWriteFormat::JPEG)},
      {"PNG", {u".PNG"}, RecognisePNG, LoadPNGFile, &PhotoWriter(TWriteFormat::PNG)},
      {"HEIF",
       {u".HEIC", u".HEIF", u".HIF", u".AVIF"},
       RecogniseHEIF,
       LoadHEIFFile,
       &PhotoWriter(TWriteFormat::AVIF)},
      {"TIFF", {u".TIF", u".TIFF"}, RecogniseTIFF, LoadTIFFFile, nullptr},
      {"WebP", {u".WEBP"}, RecogniseWebP, LoadWebPFile, &PhotoWriter(TWriteFormat::WebP)},
      {"BMP", {u".BMP"}, RecogniseBMP, LoadBMPPhoto, &PhotoWriter(TWriteFormat::BMP)},
  };
  return formats;
}

// A null head is refused before any recogniser runs. Each recogniser gets the real size, which may
// be below PhotoHeadBytes for a short file, and the first one in table order that accepts wins.
const TPhotoFormat* RecognisePhoto(const std::uint8_t* head, std::size_t size) {
  if (!head)
    return nullptr;
  for (const TPhotoFormat& format : PhotoFormats())
    if (format.Recognise(head, size))
      return &format;
  return nullptr;
}

// The separator goes before every name but the first, giving "JPEG, PNG, HEIF, TIFF, WebP, BMP"
// for the current table.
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
  // Cleared first, so a failed open leaves Head empty.
  head.clear();
  const int fd = OpenForReading(fileName, failure);
  if (fd < 0)
    return false;
  head.resize(PhotoHeadBytes);
  std::size_t got = 0;
  // read may return fewer bytes than asked, so it loops. EINTR is retried, and 0 means end of
  // file, which stops a file shorter than PhotoHeadBytes early.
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
  // Shrunk to what was actually read, so a 20-byte file gives a 20-byte head.
  head.resize(got);
  // A file that opens but yields no bytes is reported as EmptyFile rather than as a read error.
  if (got == 0) {
    SetFailure(failure, TFailureKind::EmptyFile);
    return false;
  }
  return true;
}

} // namespace quintaro
