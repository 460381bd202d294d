// SPDX-License-Identifier: GPL-3.0-or-later
// Camera data through Exiv2: each block decoded, corrected and encoded again on its own, so that
// one that Exiv2 cannot read costs only itself.
#include "formats/Metadata.h"
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/jpgimage.hpp>
#include <exiv2/properties.hpp>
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

// What Exiv2 logs as an error while a block is decoded: its own words for what it refused or
// skipped, which it says nowhere else (a directory it does not read, a packet its XMP toolkit
// rejects). Gathered under the lock, cleared before each block.
std::string& ExivLog() {
  static std::string log;
  return log;
}

void GatherLog(int level, const char* message) {
  if (level < Exiv2::LogMsg::error || !message)
    return;
  std::string& log = ExivLog();
  std::string text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  constexpr std::size_t Longest = 400; // a hostile file may make Exiv2 say a lot
  if (text.empty() || log.size() >= Longest)
    return;
  if (!log.empty())
    log += "; ";
  log += text.substr(0, Longest - log.size());
}

// The errors Exiv2 logged since the last call.
std::string TakeLog() {
  return std::exchange(ExivLog(), std::string());
}

// Once, under the lock, before the first call: Exiv2 prints its warnings and errors on standard
// error unless told otherwise; its errors come to us instead, and its XMP toolkit must be set up
// before threads use it.
void StartExiv2() {
  static bool started = false;
  if (started)
    return;
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
  Exiv2::LogMsg::setHandler(GatherLog);
  Exiv2::XmpParser::initialize();
  started = true;
}

TFailure Note(TFailureKind kind, std::string why) {
  return {kind, std::move(why)};
}

template <class TData, class TKey>
void SetIfPresent(TData& data, const char* key, const Exiv2::Value& value) {
  const auto it = data.findKey(TKey(key));
  if (it != data.end())
    it->setValue(&value);
}

constexpr std::uint16_t OrientationTag = 0x0112;

// The directories of the picture itself and of its other images, where an orientation tag is the
// orientation (in a maker's note the same number means something else).
bool IsImageDirectory(const std::string& group) {
  return group.rfind("Image", 0) == 0 || group.rfind("SubImage", 0) == 0;
}

TFailure CorrectExif(const std::vector<std::uint8_t>& in, int width, int height,
                     std::vector<std::uint8_t>& out) {
  Exiv2::ExifData exif;
  TakeLog();
  const Exiv2::ByteOrder order =
      Exiv2::ExifParser::decode(exif, in.data(), static_cast<std::uint32_t>(in.size()));
  const std::string skipped = TakeLog();
  if (order == Exiv2::invalidByteOrder)
    return Note(TFailureKind::ExifLeftOut, "no TIFF header");
  if (exif.empty() && !skipped.empty())
    return Note(TFailureKind::ExifLeftOut, skipped);
  Exiv2::ExifThumb(exif).erase();
  // Every orientation entry, however many a file has and of whatever type: a viewer may read any.
  Exiv2::UShortValue one;
  one.value_.push_back(1);
  for (Exiv2::Exifdatum& datum : exif)
    if (datum.tag() == OrientationTag && IsImageDirectory(datum.groupName()))
      datum.setValue(&one);
  using TSet = void (*)(Exiv2::ExifData&, const char*, const Exiv2::Value&);
  const TSet set = SetIfPresent<Exiv2::ExifData, Exiv2::ExifKey>;
  Exiv2::ULongValue w, h;
  w.value_.push_back(static_cast<std::uint32_t>(width));
  h.value_.push_back(static_cast<std::uint32_t>(height));
  set(exif, "Exif.Photo.PixelXDimension", w);
  set(exif, "Exif.Photo.PixelYDimension", h);
  set(exif, "Exif.Image.ImageWidth", w);
  set(exif, "Exif.Image.ImageLength", h);
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, nullptr, 0, order, exif);
  if (blob.size() > MaxExifBytes)
    return Note(TFailureKind::ExifLeftOut, "too large for a JPEG marker");
  out.assign(blob.begin(), blob.end());
  if (!skipped.empty())
    return Note(TFailureKind::ExifPartlyLeftOut, skipped);
  return {};
}

// Every XMP packet names the RDF namespace; text without it is no packet at all.
bool LooksLikeXmp(const std::string& packet) {
  return packet.find("http://www.w3.org/1999/02/22-rdf-syntax-ns#") != std::string::npos;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when a packet that Exiv2 cannot parse says something that the result makes wrong: an
// orientation other than 1, pixel dimensions, a thumbnail, an extension that is not carried.
// Properties are found by their local names, whatever prefix the packet gives them, written as
// attributes (prefix:Name="value") or elements (<prefix:Name>value</prefix:Name>). What cannot be
// told for sure counts as something to correct.
bool SaysWhatTheResultChanges(const std::string& packet) {
  for (const char* name : {":PixelXDimension", ":PixelYDimension", ":ImageWidth", ":ImageLength",
                           ":Thumbnails", ":HasExtendedXMP"})
    if (packet.find(name) != std::string::npos)
      return true;
  const std::string orientation = ":Orientation";
  for (std::size_t at = packet.find(orientation); at != std::string::npos;
       at = packet.find(orientation, at + 1)) {
    const std::size_t open = packet.rfind('<', at);
    if (open != std::string::npos && open + 1 < packet.size() && packet[open + 1] == '/' &&
        packet.find('>', open) > at)
      continue; // a closing tag
    std::size_t i = at + orientation.size();
    std::string value;
    while (i < packet.size() && IsBlank(packet[i]))
      ++i;
    if (i < packet.size() && packet[i] == '=') { // an attribute
      ++i;
      while (i < packet.size() && IsBlank(packet[i]))
        ++i;
      if (i >= packet.size() || (packet[i] != '"' && packet[i] != '\''))
        return true;
      const std::size_t close = packet.find(packet[i], i + 1);
      if (close == std::string::npos)
        return true;
      value = packet.substr(i + 1, close - i - 1);
    } else if (i < packet.size() && packet[i] == '>') { // an element's text
      const std::size_t close = packet.find('<', i + 1);
      if (close == std::string::npos)
        return true;
      value = packet.substr(i + 1, close - i - 1);
    } else {
      return true;
    }
    while (!value.empty() && IsBlank(value.back()))
      value.pop_back();
    while (!value.empty() && IsBlank(value.front()))
      value.erase(value.begin());
    if (value != "1")
      return true;
  }
  return false;
}

constexpr char NoteNamespace[] = "http://ns.adobe.com/xmp/note/";

TFailure CorrectXmp(const std::vector<std::uint8_t>& in, int width, int height,
                    std::vector<std::uint8_t>& out) {
  Exiv2::XmpData xmp;
  const std::string source(in.begin(), in.end());
  TakeLog();
  if (Exiv2::XmpParser::decode(xmp, source) != 0) {
    // Packets that other programs read and Exiv2 refuses (a property written twice, say): when
    // nothing in it needs correcting, it is carried as it is, with the photo's titles and
    // keywords.
    const std::string why = TakeLog();
    if (LooksLikeXmp(source) && !SaysWhatTheResultChanges(source)) {
      out = in;
      return {};
    }
    return Note(TFailureKind::XmpLeftOut, why.empty() ? "Exiv2 could not parse it" : why);
  }
  using TSet = void (*)(Exiv2::XmpData&, const char*, const Exiv2::Value&);
  const TSet set = SetIfPresent<Exiv2::XmpData, Exiv2::XmpKey>;
  const Exiv2::XmpTextValue one("1"), w(std::to_string(width)), h(std::to_string(height));
  set(xmp, "Xmp.tiff.Orientation", one);
  set(xmp, "Xmp.exif.PixelXDimension", w);
  set(xmp, "Xmp.exif.PixelYDimension", h);
  set(xmp, "Xmp.tiff.ImageWidth", w);
  set(xmp, "Xmp.tiff.ImageLength", h);
  // The thumbnail is stale, and the extended packet is never carried: the main packet must not
  // name it.
  const auto dropped = [](const Exiv2::Xmpdatum& datum) {
    if (datum.key().rfind("Xmp.xmp.Thumbnails", 0) == 0)
      return true;
    return datum.tagName() == "HasExtendedXMP" &&
           Exiv2::XmpProperties::ns(datum.groupName()) == NoteNamespace;
  };
  for (auto it = xmp.begin(); it != xmp.end();)
    it = dropped(*it) ? xmp.erase(it) : it + 1;
  if (xmp.empty())
    return {};
  std::string packet;
  // Padding 0: no room is kept for editing in place, the result is not edited in place.
  if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat, 0) != 0) {
    const std::string why = TakeLog();
    return Note(TFailureKind::XmpLeftOut, why.empty() ? "Exiv2 could not write it" : why);
  }
  if (packet.size() > MaxXmpBytes)
    return Note(TFailureKind::XmpLeftOut, "too large for a JPEG marker");
  out.assign(packet.begin(), packet.end());
  return {};
}

// Photoshop's blocks may run over many APP13 markers; past this, Exiv2 is not asked to walk them
// (its resource-block reader is not what we would hand a hostile file of any size).
constexpr std::size_t MaxIptcInput = 4u << 20;

TFailure CorrectIptc(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  const auto lost = [](const char* why) { return Note(TFailureKind::IptcLeftOut, why); };
  if (in.size() > MaxIptcInput)
    return lost("Photoshop's resource blocks are too large");
  const Exiv2::byte* record = nullptr;
  std::uint32_t headerBytes = 0, dataBytes = 0;
  const int found = Exiv2::Photoshop::locateIptcIrb(in.data(), static_cast<long>(in.size()),
                                                    &record, &headerBytes, &dataBytes);
  if (found == 3)
    return {}; // Photoshop's blocks without an IPTC record: nothing of ours to carry
  if (found != 0 || !record)
    return lost("Photoshop's resource blocks could not be parsed");
  Exiv2::IptcData iptc;
  if (Exiv2::IptcParser::decode(iptc, record + headerBytes, dataBytes) != 0)
    return lost("the IPTC record could not be parsed");
  if (iptc.empty())
    return {};
  const Exiv2::DataBuf blocks = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
  if (blocks.size_ <= 0)
    return {};
  if (static_cast<std::size_t>(blocks.size_) > MaxIptcBytes)
    return lost("too large for a JPEG marker");
  out.assign(blocks.pData_, blocks.pData_ + blocks.size_);
  return {};
}

// Runs one block's correction; what it throws becomes its note, in Exiv2's words.
template <class TCorrect>
void Guarded(std::vector<TFailure>& notes, TFailureKind kind, TCorrect correct) {
  try {
    TFailure note = correct();
    if (note)
      notes.push_back(std::move(note));
  } catch (const std::exception& e) {
    notes.push_back(Note(kind, e.what()));
  } catch (...) {
    notes.push_back(Note(kind, "an unknown error"));
  }
}

} // namespace

std::vector<TFailure> CorrectMetadata(const TJpegMarkers& source, int width, int height,
                                      TJpegMarkers& result) {
  std::vector<TFailure> notes;
  try {
    result.Exif.clear();
    result.Xmp.clear();
    result.Iptc.clear();
    result.Comment = source.Comment;
    if (!source.Exif.empty() || !source.Xmp.empty() || !source.Iptc.empty()) {
      const std::lock_guard<std::mutex> hold(ExivLock());
      try {
        StartExiv2();
      } catch (const std::exception& e) {
        notes.push_back(Note(TFailureKind::MetadataLost, e.what()));
        return notes;
      }
      if (!source.Exif.empty())
        Guarded(notes, TFailureKind::ExifLeftOut,
                [&] { return CorrectExif(source.Exif, width, height, result.Exif); });
      if (!source.Xmp.empty())
        Guarded(notes, TFailureKind::XmpLeftOut,
                [&] { return CorrectXmp(source.Xmp, width, height, result.Xmp); });
      if (!source.Iptc.empty())
        Guarded(notes, TFailureKind::IptcLeftOut,
                [&] { return CorrectIptc(source.Iptc, result.Iptc); });
      TakeLog();
    }
  } catch (...) {
    result.Exif.clear();
    result.Xmp.clear();
    result.Iptc.clear();
    notes.assign(1, Note(TFailureKind::MetadataLost, "out of memory"));
  }
  return notes;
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
