// Camera data through Exiv2: each block decoded, corrected and encoded again on its own, so that
// one that Exiv2 cannot read costs only itself.
#include "formats/Metadata.h"
#include <exception>
#include <mutex>
#include <string>

#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/jpgimage.hpp>
// Exiv2 0.27's factory hands images over in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/image.hpp>
#pragma GCC diagnostic pop
#include <exiv2/xmp_exiv2.hpp>

namespace quintaro {

namespace {

// Exiv2 0.27 keeps static state (the XMP toolkit's namespace registry, its log level) that is not
// safe to use from several threads: every call into it is made holding this lock. A photo's
// blocks take well under a millisecond, against the best part of a second for its pixels.
std::mutex& ExivLock() {
  static std::mutex lock;
  return lock;
}

// Once, under the lock, before the first call: Exiv2 prints its warnings and errors on standard
// error unless told not to, and its XMP toolkit must be set up before threads use it.
void StartExiv2() {
  static bool started = false;
  if (started)
    return;
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  Exiv2::LogMsg::setHandler(nullptr);
  Exiv2::XmpParser::initialize();
  started = true;
}

// Where a block's problems are gathered: "EXIF: ...; XMP: ...".
void Note(std::string& lost, const char* block, const std::string& why) {
  if (!lost.empty())
    lost += "; ";
  lost += block;
  lost += ": ";
  lost += why;
}

template <class TData, class TKey>
void SetIfPresent(TData& data, const char* key, const Exiv2::Value& value) {
  const auto it = data.findKey(TKey(key));
  if (it != data.end())
    it->setValue(&value);
}

std::string CorrectExif(const std::vector<std::uint8_t>& in, int width, int height,
                        std::vector<std::uint8_t>& out) {
  Exiv2::ExifData exif;
  const Exiv2::ByteOrder order =
      Exiv2::ExifParser::decode(exif, in.data(), static_cast<std::uint32_t>(in.size()));
  if (order == Exiv2::invalidByteOrder)
    return "no TIFF header";
  using TSet = void (*)(Exiv2::ExifData&, const char*, const Exiv2::Value&);
  const TSet set = SetIfPresent<Exiv2::ExifData, Exiv2::ExifKey>;
  Exiv2::UShortValue one;
  one.value_.push_back(1);
  set(exif, "Exif.Image.Orientation", one);
  Exiv2::ULongValue w, h;
  w.value_.push_back(static_cast<std::uint32_t>(width));
  h.value_.push_back(static_cast<std::uint32_t>(height));
  set(exif, "Exif.Photo.PixelXDimension", w);
  set(exif, "Exif.Photo.PixelYDimension", h);
  set(exif, "Exif.Image.ImageWidth", w);
  set(exif, "Exif.Image.ImageLength", h);
  Exiv2::ExifThumb(exif).erase();
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, nullptr, 0, order, exif);
  if (blob.size() > MaxExifBytes)
    return "too large for a JPEG marker";
  out.assign(blob.begin(), blob.end());
  return {};
}

std::string CorrectXmp(const std::vector<std::uint8_t>& in, int width, int height,
                       std::vector<std::uint8_t>& out) {
  Exiv2::XmpData xmp;
  if (Exiv2::XmpParser::decode(xmp, std::string(in.begin(), in.end())) != 0)
    return "the XMP packet could not be parsed";
  using TSet = void (*)(Exiv2::XmpData&, const char*, const Exiv2::Value&);
  const TSet set = SetIfPresent<Exiv2::XmpData, Exiv2::XmpKey>;
  const Exiv2::XmpTextValue one("1"), w(std::to_string(width)), h(std::to_string(height));
  set(xmp, "Xmp.tiff.Orientation", one);
  set(xmp, "Xmp.exif.PixelXDimension", w);
  set(xmp, "Xmp.exif.PixelYDimension", h);
  set(xmp, "Xmp.tiff.ImageWidth", w);
  set(xmp, "Xmp.tiff.ImageLength", h);
  for (auto it = xmp.begin(); it != xmp.end();)
    it = it->key().rfind("Xmp.xmp.Thumbnails", 0) == 0 ? xmp.erase(it) : it + 1;
  if (xmp.empty())
    return {};
  std::string packet;
  // Padding 0: no room is kept for editing in place, the result is not edited in place.
  if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat, 0) != 0)
    return "the XMP packet could not be written";
  if (packet.size() > MaxXmpBytes)
    return "too large for a JPEG marker";
  out.assign(packet.begin(), packet.end());
  return {};
}

// Photoshop's blocks may run over many APP13 markers; past this, Exiv2 is not asked to walk them
// (its resource-block reader is not what we would hand a hostile file of any size).
constexpr std::size_t MaxIptcInput = 4u << 20;

std::string CorrectIptc(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  if (in.size() > MaxIptcInput)
    return "Photoshop's resource blocks are too large";
  const Exiv2::byte* record = nullptr;
  std::uint32_t headerBytes = 0, dataBytes = 0;
  const int found = Exiv2::Photoshop::locateIptcIrb(in.data(), static_cast<long>(in.size()),
                                                    &record, &headerBytes, &dataBytes);
  if (found == 3)
    return {}; // Photoshop's blocks without an IPTC record: nothing of ours to carry
  if (found != 0 || !record)
    return "Photoshop's resource blocks could not be parsed";
  Exiv2::IptcData iptc;
  if (Exiv2::IptcParser::decode(iptc, record + headerBytes, dataBytes) != 0)
    return "the IPTC record could not be parsed";
  if (iptc.empty())
    return {};
  const Exiv2::DataBuf blocks = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
  if (blocks.size_ <= 0)
    return {};
  if (static_cast<std::size_t>(blocks.size_) > MaxIptcBytes)
    return "too large for a JPEG marker";
  out.assign(blocks.pData_, blocks.pData_ + blocks.size_);
  return {};
}

// Runs one block's correction; what it throws becomes its note.
template <class TCorrect> void Guarded(std::string& lost, const char* block, TCorrect correct) {
  try {
    const std::string why = correct();
    if (!why.empty())
      Note(lost, block, why);
  } catch (const std::exception& e) {
    Note(lost, block, e.what());
  } catch (...) {
    Note(lost, block, "an unknown error");
  }
}

} // namespace

TFailure CorrectMetadata(const TJpegMarkers& source, int width, int height, TJpegMarkers& result) {
  TFailure failure;
  std::string lost;
  try {
    result.Exif.clear();
    result.Xmp.clear();
    result.Iptc.clear();
    result.Comment = source.Comment;
    if (!source.Exif.empty() || !source.Xmp.empty() || !source.Iptc.empty()) {
      const std::lock_guard<std::mutex> hold(ExivLock());
      Guarded(lost, "Exiv2", [] {
        StartExiv2();
        return std::string();
      });
      if (!source.Exif.empty())
        Guarded(lost, "EXIF", [&] { return CorrectExif(source.Exif, width, height, result.Exif); });
      if (!source.Xmp.empty())
        Guarded(lost, "XMP", [&] { return CorrectXmp(source.Xmp, width, height, result.Xmp); });
      if (!source.Iptc.empty())
        Guarded(lost, "IPTC", [&] { return CorrectIptc(source.Iptc, result.Iptc); });
    }
  } catch (...) {
    Note(lost, "camera data", "out of memory");
  }
  if (!lost.empty())
    SetFailure(&failure, TFailureKind::MetadataLost, lost);
  return failure;
}

namespace {

// The first IFD's tags that describe the photo rather than the file's picture.
bool DescribesThePhoto(const Exiv2::Exifdatum& datum) {
  if (datum.groupName() != "Image")
    return datum.groupName() != "Thumbnail";
  static const char* const kept[] = {
      "ImageDescription", "Make",     "Model",    "Orientation", "XResolution", "YResolution",
      "ResolutionUnit",   "Software", "DateTime", "Artist",      "Copyright"};
  for (const char* name : kept)
    if (datum.tagName() == name)
      return true;
  return false;
}

} // namespace

std::vector<std::uint8_t> TiffCameraData(const std::string& path) {
  try {
    const std::lock_guard<std::mutex> hold(ExivLock());
    StartExiv2();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path, false);
#pragma GCC diagnostic pop
    if (!image.get())
      return {};
    image->readMetadata();
    const Exiv2::ExifData& all = image->exifData();
    Exiv2::ExifData exif;
    bool camera = false;
    for (const Exiv2::Exifdatum& datum : all)
      if (DescribesThePhoto(datum)) {
        exif.add(datum);
        camera = camera || datum.groupName() != "Image" || datum.tagName() == "Make" ||
                 datum.tagName() == "Model" || datum.tagName() == "DateTime";
      }
    if (!camera)
      return {};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob,
                              image->byteOrder() == Exiv2::invalidByteOrder ? Exiv2::littleEndian
                                                                            : image->byteOrder(),
                              exif);
    return {blob.begin(), blob.end()};
  } catch (...) {
    return {};
  }
}

} // namespace quintaro
