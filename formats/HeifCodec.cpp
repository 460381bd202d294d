// SPDX-License-Identifier: GPL-3.0-or-later
// The coded frames of a HEIF file's primary image, read from the boxes libheif reads: pitm names
// the primary item, iinf gives each item's type, iref its tiles (dimg) and its alpha (auxl), iprp
// its decoder configuration (av1C, hvcC) and alpha type (auxC), iloc where its data is. libheif
// hands a decoder the configuration's headers followed by the item's data, and the decoder sizes
// its frames by every sequence header in them: each is read here and the largest taken.
#include "formats/HeifCodec.h"
#include "formats/ByteSource.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace quintaro {

namespace {

// More than any real file's meta box holds without its idat (which is not read into memory).
constexpr std::uint64_t MaxMetaBytes = 4 << 20;
// Grids, overlays and identities nest no deeper in any file libheif decodes.
constexpr int MaxDerivation = 8;

constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// Big-endian fields of a box held in memory; reading past the end sets Bad and gives 0.
struct TFields {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At = 0;
  bool Bad = false;

  std::uint64_t Get(std::size_t bytes) {
    if (Bad || bytes > Size - At) {
      Bad = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
      value = value << 8 | Data[At + i];
    At += bytes;
    return value;
  }
  std::uint32_t U8() { return static_cast<std::uint32_t>(Get(1)); }
  std::uint32_t U16() { return static_cast<std::uint32_t>(Get(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Get(4)); }
  bool Left() const { return !Bad && At < Size; }
};

// A box inside a box held in memory: its type and payload.
struct TChild {
  std::uint32_t Type = 0;
  const std::uint8_t* Payload = nullptr;
  std::size_t Size = 0;
};

// The next child box of Fields (which must be at a box's start); false at the end or a bad box.
bool NextChild(TFields& fields, TChild& child) {
  if (!fields.Left())
    return false;
  const std::size_t start = fields.At;
  std::uint64_t size = fields.U32();
  child.Type = fields.U32();
  if (size == 1)
    size = fields.Get(8);
  else if (size == 0)
    size = fields.Size - start;
  const std::size_t header = fields.At - start;
  if (fields.Bad || size < header || size > fields.Size - start) {
    fields.Bad = true;
    return false;
  }
  child.Payload = fields.Data + fields.At;
  child.Size = static_cast<std::size_t>(size) - header;
  fields.At = start + static_cast<std::size_t>(size);
  return true;
}

// Bits of a codec header, most significant first; reading past the end sets Bad and gives 0.
struct TBits {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At = 0; // bits
  bool Bad = false;

  std::uint32_t Get(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (At >= Size * 8) {
        Bad = true;
        return 0;
      }
      value = value << 1 | ((Data[At >> 3] >> (7 - (At & 7))) & 1u);
      ++At;
    }
    return value;
  }
  // Exp-Golomb (HEVC's ue(v)) and AV1's uvlc() are the same code.
  std::uint32_t ExpGolomb() {
    int zeros = 0;
    while (!Get(1)) {
      if (Bad || ++zeros > 31) {
        Bad = true;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + Get(zeros);
  }
};

struct TFrame {
  std::uint64_t Pixels = 0;
  std::uint64_t SampleBytes = 1;
  void Take(std::uint64_t width, std::uint64_t height, bool wide) {
    // Sides past any a decoder takes are counted as that: the product stays far from overflow.
    constexpr std::uint64_t Most = 1 << 20;
    Pixels = std::max(Pixels, HeifPlanePixels(std::min(width, Most), std::min(height, Most)));
    if (wide)
      SampleBytes = 2;
  }
};

// An AV1 sequence header OBU's payload: the largest frame and whether samples exceed 8 bits.
void ReadAv1SequenceHeader(const std::uint8_t* data, std::size_t size, TFrame& frame) {
  TBits b{data, size};
  const std::uint32_t profile = b.Get(3);
  b.Get(1); // still_picture
  const bool reduced = b.Get(1);
  bool decoderModel = false;
  std::uint32_t delayBits = 0;
  if (reduced) {
    b.Get(5); // seq_level_idx
  } else {
    if (b.Get(1)) { // timing_info
      b.Get(32);
      b.Get(32);
      if (b.Get(1))
        b.ExpGolomb();
    }
    decoderModel = b.Get(1);
    if (decoderModel) {
      delayBits = b.Get(5) + 1;
      b.Get(32);
      b.Get(5);
      b.Get(5);
    }
    const bool displayDelay = b.Get(1);
    const std::uint32_t points = b.Get(5) + 1;
    for (std::uint32_t i = 0; i < points && !b.Bad; ++i) {
      b.Get(12);
      if (b.Get(5) > 7)
        b.Get(1); // seq_tier
      if (decoderModel && b.Get(1)) {
        b.Get(static_cast<int>(delayBits));
        b.Get(static_cast<int>(delayBits));
        b.Get(1);
      }
      if (displayDelay && b.Get(1))
        b.Get(4);
    }
  }
  const int widthBits = static_cast<int>(b.Get(4)) + 1;
  const int heightBits = static_cast<int>(b.Get(4)) + 1;
  const std::uint64_t width = static_cast<std::uint64_t>(b.Get(widthBits)) + 1;
  const std::uint64_t height = static_cast<std::uint64_t>(b.Get(heightBits)) + 1;
  if (b.Bad)
    return;
  // On to the colour configuration for the sample size; where the header ends before it, the
  // samples are taken as wide.
  bool wide = true;
  if (!reduced && b.Get(1)) { // frame_id_numbers_present_flag
    b.Get(4);
    b.Get(3);
  }
  b.Get(3); // 128x128 superblock, filter intra, intra edge filter
  if (!reduced) {
    b.Get(4); // interintra compound, masked compound, warped motion, dual filter
    const bool orderHint = b.Get(1);
    if (orderHint)
      b.Get(2); // jnt_comp, ref_frame_mvs
    std::uint32_t screenContent = 2;
    if (!b.Get(1)) // seq_choose_screen_content_tools
      screenContent = b.Get(1);
    if (screenContent > 0 && !b.Get(1)) // seq_choose_integer_mv
      b.Get(1);
    if (orderHint)
      b.Get(3);
  }
  b.Get(3); // superres, cdef, restoration
  const bool highBitDepth = b.Get(1);
  if (!b.Bad)
    wide = highBitDepth || profile > 2;
  frame.Take(width, height, wide);
}

// The OBUs of AV1 data (each with its size field, as the item data and av1C carry them): every
// sequence header among them.
void ReadAv1Obus(const std::uint8_t* data, std::size_t size, TFrame& frame) {
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t header = data[at++];
    const std::uint32_t type = header >> 3 & 15;
    if (header & 4) // extension
      ++at;
    std::uint64_t length = size > at ? size - at : 0;
    if (header & 2) { // size field, leb128
      length = 0;
      for (int i = 0; i < 8; ++i) {
        if (at >= size)
          return;
        const std::uint8_t byte = data[at++];
        length |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80))
          break;
      }
    }
    if (at > size || length > size - at)
      length = at > size ? 0 : size - at;
    if (type == 1)
      ReadAv1SequenceHeader(data + at, static_cast<std::size_t>(length), frame);
    at += static_cast<std::size_t>(length);
  }
}

// An HEVC sequence parameter set NAL unit: the picture's sides and whether samples exceed 8 bits.
void ReadHevcSps(const std::uint8_t* nal, std::size_t size, TFrame& frame) {
  // The payload without its two header bytes and without emulation prevention (00 00 03).
  std::vector<std::uint8_t> rbsp;
  rbsp.reserve(std::min<std::size_t>(size, 256));
  int zeros = 0;
  for (std::size_t i = 2; i < size && rbsp.size() < 256; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }
  TBits b{rbsp.data(), rbsp.size()};
  b.Get(4); // sps_video_parameter_set_id
  const std::uint32_t subLayers = b.Get(3);
  b.Get(1);
  b.Get(96); // general profile, tier, flags and level
  std::uint32_t profilePresent = 0, levelPresent = 0;
  for (std::uint32_t i = 0; i < subLayers; ++i) {
    profilePresent |= b.Get(1) << i;
    levelPresent |= b.Get(1) << i;
  }
  if (subLayers > 0)
    b.Get(2 * (8 - static_cast<int>(subLayers)));
  for (std::uint32_t i = 0; i < subLayers; ++i) {
    if (profilePresent >> i & 1)
      b.Get(88);
    if (levelPresent >> i & 1)
      b.Get(8);
  }
  b.ExpGolomb(); // sps_seq_parameter_set_id
  if (b.ExpGolomb() == 3)
    b.Get(1); // separate_colour_plane_flag
  const std::uint64_t width = b.ExpGolomb();
  const std::uint64_t height = b.ExpGolomb();
  if (b.Bad)
    return;
  if (b.Get(1)) // conformance window
    for (int i = 0; i < 4; ++i)
      b.ExpGolomb();
  const std::uint32_t lumaBits = b.ExpGolomb();
  const std::uint32_t chromaBits = b.ExpGolomb();
  frame.Take(width, height, b.Bad || lumaBits > 0 || chromaBits > 0);
}

void ReadHevcNal(const std::uint8_t* nal, std::size_t size, TFrame& frame) {
  if (size >= 2 && (nal[0] >> 1 & 63) == 33)
    ReadHevcSps(nal, size, frame);
}

// An item's data as libheif hands it to the decoder: HEVC NAL units each after a 4-byte size.
void ReadHevcData(const std::uint8_t* data, std::size_t size, TFrame& frame) {
  std::size_t at = 0;
  while (size - at >= 4) {
    const std::size_t length = static_cast<std::size_t>(data[at]) << 24 | data[at + 1] << 16 |
                               data[at + 2] << 8 | data[at + 3];
    at += 4;
    if (length > size - at)
      return;
    ReadHevcNal(data + at, length, frame);
    at += length;
  }
}

// hvcC: the NAL units of its arrays (the VPS, SPS and PPS the decoder is given first).
void ReadHvcC(const std::uint8_t* data, std::size_t size, TFrame& frame) {
  TFields f{data, size};
  f.Get(22);
  const std::uint32_t arrays = f.U8();
  for (std::uint32_t i = 0; i < arrays && !f.Bad; ++i) {
    f.U8();
    const std::uint32_t units = f.U16();
    for (std::uint32_t j = 0; j < units && !f.Bad; ++j) {
      const std::uint32_t length = f.U16();
      if (length > f.Size - f.At)
        return;
      ReadHevcNal(data + f.At, length, frame);
      f.At += length;
    }
  }
}

struct TExtent {
  std::uint64_t Offset = 0; // in the file
  std::uint64_t Length = 0;
};

struct TItem {
  std::uint32_t Type = 0;
  std::vector<TExtent> Extents;
  bool Located = false;
  std::vector<std::uint32_t> Tiles;      // dimg
  std::vector<std::uint32_t> Properties; // indexes into ipco, from 1
};

class TBoxes {
public:
  explicit TBoxes(const TByteSource& source) : FSource(source) {}
  bool Read(std::string& detail);
  bool Frames(int threads, THeifCodecFrames& frames, std::string& detail);

private:
  bool ReadMetaChildren(std::uint64_t start, std::uint64_t end, std::string& detail);
  void Infe(TFields f);
  bool Iloc(TFields f);
  void Iref(TFields f);
  void Ipma(TFields f);
  // The items the primary image is decoded from: Id itself, or the tiles it is derived from.
  void Coded(std::uint32_t id, int depth, std::set<std::uint32_t>& seen,
             std::vector<std::uint32_t>& coded, std::vector<std::uint32_t>& canvases);
  bool IsAlpha(const TItem& item) const;
  bool ItemData(std::uint32_t id, const TItem& item, std::vector<std::uint8_t>& data,
                std::string& detail) const;
  bool ItemFrame(std::uint32_t id, TFrame& frame, std::uint64_t& dataBytes,
                 std::string& detail) const;
  bool CanvasFrame(std::uint32_t id, TFrame& frame, std::string& detail) const;

  const TByteSource& FSource;
  std::vector<std::uint8_t> FMeta; // the meta box's children but idat
  std::vector<TChild> FProperties; // ipco's boxes, in FMeta
  std::map<std::uint32_t, TItem> FItems;
  std::multimap<std::uint32_t, std::uint32_t> FAuxiliaries; // image -> auxl item
  std::uint32_t FPrimary = 0;
  bool FHasPrimary = false;
  bool FNamesNoImage = false; // a grid, overlay or identity names an item that is no image
  std::uint64_t FIdat = 0, FIdatSize = 0;
  bool FHasIdat = false;
  std::vector<std::pair<std::uint32_t, std::vector<TExtent>>> FPendingIdat;
};

// A box header of the file at Offset, within End.
bool FileBox(const TByteSource& source, std::uint64_t offset, std::uint64_t end,
             std::uint32_t& type, std::uint64_t& header, std::uint64_t& size) {
  std::uint8_t h[16];
  if (end - offset < 8 || !source.Read(offset, h, 8))
    return false;
  TFields f{h, 8};
  size = f.U32();
  type = f.U32();
  header = 8;
  if (size == 1) {
    if (end - offset < 16 || !source.Read(offset + 8, h + 8, 8))
      return false;
    TFields large{h + 8, 8};
    size = large.Get(8);
    header = 16;
  } else if (size == 0) {
    size = end - offset;
  }
  return size >= header && size <= end - offset;
}

bool TBoxes::Read(std::string& detail) {
  const std::uint64_t end = FSource.Size();
  std::uint64_t meta = 0, metaSize = 0, metaHeader = 0;
  int metas = 0;
  for (std::uint64_t at = 0; at < end;) {
    std::uint32_t type;
    std::uint64_t header, size;
    if (!FileBox(FSource, at, end, type, header, size))
      break;
    if (type == FourCC("meta") && ++metas == 1) {
      meta = at;
      metaSize = size;
      metaHeader = header;
    }
    at += size;
  }
  // A file has one meta box; of two, libheif may take another than ours.
  if (metas != 1) {
    detail = metas == 0 ? "the file has no meta box" : "the file has more than one meta box";
    return false;
  }
  // A full box: version and flags before the children.
  if (metaSize - metaHeader < 4) {
    detail = "the meta box is cut short";
    return false;
  }
  return ReadMetaChildren(meta + metaHeader + 4, meta + metaSize, detail);
}

bool TBoxes::ReadMetaChildren(std::uint64_t start, std::uint64_t end, std::string& detail) {
  // Each child but idat is copied into FMeta; their places are kept as offsets until it is whole.
  std::vector<std::pair<std::uint32_t, std::pair<std::size_t, std::size_t>>> children;
  for (std::uint64_t at = start; at < end;) {
    std::uint32_t type;
    std::uint64_t header, size;
    if (!FileBox(FSource, at, end, type, header, size)) {
      detail = "a box of the meta box cannot be read";
      return false;
    }
    const std::uint64_t payload = size - header;
    if (type == FourCC("idat")) {
      if (!FHasIdat) {
        FHasIdat = true;
        FIdat = at + header;
        FIdatSize = payload;
      }
    } else if (type == FourCC("pitm") || type == FourCC("iloc") || type == FourCC("iinf") ||
               type == FourCC("iref") || type == FourCC("iprp")) {
      if (payload > MaxMetaBytes - FMeta.size()) {
        detail = "the meta box is too large";
        return false;
      }
      const std::size_t offset = FMeta.size();
      FMeta.resize(offset + static_cast<std::size_t>(payload));
      if (!FSource.Read(at + header, FMeta.data() + offset, static_cast<std::size_t>(payload))) {
        detail = "the meta box is cut short";
        return false;
      }
      children.push_back({type, {offset, static_cast<std::size_t>(payload)}});
    }
    at += size;
  }
  // libheif takes the first of each box; so do we.
  std::set<std::uint32_t> done;
  bool located = false;
  for (const auto& [type, place] : children) {
    if (!done.insert(type).second)
      continue;
    TFields f{FMeta.data() + place.first, place.second};
    if (type == FourCC("pitm")) {
      const std::uint32_t version = f.U8();
      f.Get(3);
      FPrimary = static_cast<std::uint32_t>(f.Get(version == 0 ? 2 : 4));
      FHasPrimary = !f.Bad;
    } else if (type == FourCC("iloc")) {
      located = Iloc(f);
    } else if (type == FourCC("iinf")) {
      const std::uint32_t version = f.U8();
      f.Get(3);
      f.Get(version == 0 ? 2 : 4);
      TChild child;
      while (NextChild(f, child))
        if (child.Type == FourCC("infe"))
          Infe(TFields{child.Payload, child.Size});
    } else if (type == FourCC("iref")) {
      Iref(f);
    } else if (type == FourCC("iprp")) {
      TChild child;
      bool seenIpco = false, seenIpma = false;
      while (NextChild(f, child)) {
        if (child.Type == FourCC("ipco") && !seenIpco) {
          seenIpco = true;
          TFields properties{child.Payload, child.Size};
          TChild property;
          while (NextChild(properties, property))
            FProperties.push_back(property);
        } else if (child.Type == FourCC("ipma") && !seenIpma) {
          seenIpma = true;
          Ipma(TFields{child.Payload, child.Size});
        }
      }
    }
  }
  if (!FHasPrimary) {
    detail = "the file names no primary image";
    return false;
  }
  if (!located) {
    detail = "the item locations cannot be read";
    return false;
  }
  return true;
}

void TBoxes::Infe(TFields f) {
  const std::uint32_t version = f.U8();
  f.Get(3);
  if (version < 2)
    return; // items without a type: never an image
  const auto id = static_cast<std::uint32_t>(f.Get(version == 2 ? 2 : 4));
  f.U16(); // protection index
  const std::uint32_t type = f.U32();
  if (!f.Bad)
    FItems[id].Type = type;
}

bool TBoxes::Iloc(TFields f) {
  const std::uint32_t version = f.U8();
  f.Get(3);
  if (version > 2)
    return false;
  const std::uint32_t sizes = f.U16();
  const std::size_t offsetSize = sizes >> 12, lengthSize = sizes >> 8 & 15,
                    baseSize = sizes >> 4 & 15, indexSize = version > 0 ? sizes & 15 : 0;
  const std::uint32_t count = static_cast<std::uint32_t>(f.Get(version < 2 ? 2 : 4));
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto id = static_cast<std::uint32_t>(f.Get(version < 2 ? 2 : 4));
    const std::uint32_t method = version > 0 ? f.U16() & 15 : 0;
    f.U16(); // data reference index
    const std::uint64_t base = f.Get(baseSize);
    const std::uint32_t extents = f.U16();
    std::vector<TExtent> list;
    for (std::uint32_t e = 0; e < extents && !f.Bad; ++e) {
      f.Get(indexSize);
      const std::uint64_t offset = f.Get(offsetSize);
      const std::uint64_t length = f.Get(lengthSize);
      list.push_back({base + offset, length});
    }
    if (f.Bad)
      return false;
    TItem& item = FItems[id];
    if (item.Located)
      continue;
    item.Located = true;
    if (method == 1)
      FPendingIdat.push_back({id, std::move(list)});
    else if (method == 0)
      item.Extents = std::move(list);
    else
      item.Located = false; // data in another item: libheif reads no such image
  }
  return true;
}

void TBoxes::Iref(TFields f) {
  const std::uint32_t version = f.U8();
  f.Get(3);
  const std::size_t idBytes = version == 0 ? 2 : 4;
  const auto add = [this](std::uint32_t type, std::uint32_t from, std::uint32_t to) {
    if (type == FourCC("dimg"))
      FItems[from].Tiles.push_back(to);
    else if (type == FourCC("auxl"))
      FAuxiliaries.insert({to, from});
  };
  // Each reference box read within its size, as the format has it...
  TFields boxes = f;
  TChild child;
  while (NextChild(boxes, child)) {
    TFields r{child.Payload, child.Size};
    const auto from = static_cast<std::uint32_t>(r.Get(idBytes));
    const std::uint32_t count = r.U16();
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto to = static_cast<std::uint32_t>(r.Get(idBytes));
      if (r.Bad)
        break;
      add(child.Type, from, to);
    }
  }
  // ...and as libheif 1.15 reads them: one after the other, whatever their sizes say. The
  // references of both readings are taken.
  while (f.Left()) {
    const std::uint64_t size = f.U32();
    const std::uint32_t type = f.U32();
    if (size == 1)
      f.Get(8);
    if (type == FourCC("uuid"))
      f.Get(16);
    const auto from = static_cast<std::uint32_t>(f.Get(idBytes));
    const std::uint32_t count = f.U16();
    for (std::uint32_t i = 0; i < count && f.Left(); ++i) {
      const auto to = static_cast<std::uint32_t>(f.Get(idBytes));
      if (!f.Bad)
        add(type, from, to);
    }
  }
}

void TBoxes::Ipma(TFields f) {
  const std::uint32_t version = f.U8();
  const std::uint32_t flags = static_cast<std::uint32_t>(f.Get(3));
  const std::uint32_t entries = f.U32();
  for (std::uint32_t i = 0; i < entries && !f.Bad; ++i) {
    const auto id = static_cast<std::uint32_t>(f.Get(version < 1 ? 2 : 4));
    const std::uint32_t count = f.U8();
    std::vector<std::uint32_t> properties;
    for (std::uint32_t j = 0; j < count && !f.Bad; ++j)
      properties.push_back((flags & 1) ? f.U16() & 0x7fff : f.U8() & 0x7f);
    if (!f.Bad) {
      auto& list = FItems[id].Properties;
      list.insert(list.end(), properties.begin(), properties.end());
    }
  }
}

void TBoxes::Coded(std::uint32_t id, int depth, std::set<std::uint32_t>& seen,
                   std::vector<std::uint32_t>& coded, std::vector<std::uint32_t>& canvases) {
  if (depth > MaxDerivation || !seen.insert(id).second)
    return;
  const auto item = FItems.find(id);
  const std::uint32_t type = item == FItems.end() ? 0 : item->second.Type;
  // libheif 1.15 stops the whole process on an assertion when a derived image names an item
  // that is not an image of its own: such a file is refused before it is decoded.
  if (type != FourCC("hvc1") && type != FourCC("av01") && type != FourCC("grid") &&
      type != FourCC("iovl") && type != FourCC("iden")) {
    FNamesNoImage = FNamesNoImage || depth > 0;
    return;
  }
  if (type == FourCC("grid") || type == FourCC("iovl") || type == FourCC("iden")) {
    if (type != FourCC("iden"))
      canvases.push_back(id);
    for (const std::uint32_t tile : item->second.Tiles)
      Coded(tile, depth + 1, seen, coded, canvases);
  } else {
    coded.push_back(id);
  }
}

bool TBoxes::IsAlpha(const TItem& item) const {
  for (const std::uint32_t index : item.Properties) {
    if (index == 0 || index > FProperties.size() || FProperties[index - 1].Type != FourCC("auxC"))
      continue;
    const TChild& aux = FProperties[index - 1];
    const std::string name(reinterpret_cast<const char*>(aux.Payload) +
                               std::min<std::size_t>(4, aux.Size),
                           reinterpret_cast<const char*>(aux.Payload) + aux.Size);
    const std::string type = name.substr(0, name.find('\0'));
    return type == "urn:mpeg:avc:2015:auxid:1" || type == "urn:mpeg:hevc:2015:auxid:1" ||
           type == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
  }
  return false;
}

// An item's data, through its extents in the file or in idat.
bool TBoxes::ItemData(std::uint32_t id, const TItem& item, std::vector<std::uint8_t>& data,
                      std::string& detail) const {
  if (!item.Located)
    return true; // no data: libheif decodes nothing
  std::vector<TExtent> extents = item.Extents;
  for (const auto& [pending, list] : FPendingIdat) {
    if (pending != id)
      continue;
    if (!FHasIdat) {
      detail = "an image's data is in an idat box the file does not have";
      return false;
    }
    extents.clear();
    for (const TExtent& e : list) {
      if (e.Offset > FIdatSize || (e.Length > FIdatSize - e.Offset)) {
        detail = "an image's data lies outside its idat box";
        return false;
      }
      extents.push_back({FIdat + e.Offset, e.Length == 0 ? FIdatSize - e.Offset : e.Length});
    }
  }
  // Read whole, as libheif reads it: it is no larger than the file.
  for (const TExtent& e : extents) {
    const std::uint64_t length =
        e.Length == 0 && e.Offset <= FSource.Size() ? FSource.Size() - e.Offset : e.Length;
    if (e.Offset > FSource.Size() || length > FSource.Size() - e.Offset ||
        length > FSource.Size() - data.size()) {
      detail = "an image's data lies outside the file";
      return false;
    }
    const std::size_t at = data.size();
    data.resize(at + static_cast<std::size_t>(length));
    if (!FSource.Read(e.Offset, data.data() + at, static_cast<std::size_t>(length))) {
      detail = "an image's data cannot be read";
      return false;
    }
  }
  return true;
}

bool TBoxes::ItemFrame(std::uint32_t id, TFrame& frame, std::uint64_t& dataBytes,
                       std::string& detail) const {
  const auto found = FItems.find(id);
  if (found == FItems.end())
    return true; // nothing libheif could decode
  const TItem& item = found->second;
  const bool av1 = item.Type == FourCC("av01");
  if (!av1 && item.Type != FourCC("hvc1"))
    return true;
  // The configuration's headers come first.
  for (const std::uint32_t index : item.Properties) {
    if (index == 0 || index > FProperties.size())
      continue;
    const TChild& p = FProperties[index - 1];
    if (av1 && p.Type == FourCC("av1C") && p.Size > 4)
      ReadAv1Obus(p.Payload + 4, p.Size - 4, frame);
    else if (!av1 && p.Type == FourCC("hvcC"))
      ReadHvcC(p.Payload, p.Size, frame);
  }
  std::vector<std::uint8_t> data;
  if (!ItemData(id, item, data, detail))
    return false;
  dataBytes = std::max<std::uint64_t>(dataBytes, data.size());
  if (av1)
    ReadAv1Obus(data.data(), data.size(), frame);
  else
    ReadHevcData(data.data(), data.size(), frame);
  return true;
}

// The picture a grid or an overlay is composed into: libheif makes it at the sides its data says.
bool TBoxes::CanvasFrame(std::uint32_t id, TFrame& frame, std::string& detail) const {
  const auto found = FItems.find(id);
  std::vector<std::uint8_t> data;
  if (found == FItems.end() || !ItemData(id, found->second, data, detail))
    return found == FItems.end();
  TFields f{data.data(), data.size()};
  f.U8(); // version
  const std::size_t sideBytes = f.U8() & 1 ? 4 : 2;
  if (found->second.Type == FourCC("grid"))
    f.U16(); // rows and columns
  else
    f.Get(8); // the overlay's fill colour
  const std::uint64_t width = f.Get(sideBytes);
  const std::uint64_t height = f.Get(sideBytes);
  if (!f.Bad)
    frame.Take(width, height, false);
  return true;
}

// The decoders' bytes for Items decoded up to Threads at once, and the largest frame among them.
bool TBoxes::Frames(int threads, THeifCodecFrames& frames, std::string& detail) {
  std::set<std::uint32_t> seen;
  std::vector<std::uint32_t> image, imageCanvases;
  Coded(FPrimary, 0, seen, image, imageCanvases);
  std::vector<std::uint32_t> alpha, alphaCanvases;
  for (const std::uint32_t id : seen) {
    const auto range = FAuxiliaries.equal_range(id);
    for (auto a = range.first; a != range.second; ++a) {
      const auto item = FItems.find(a->second);
      if (item != FItems.end() && IsAlpha(item->second)) {
        std::set<std::uint32_t> alphaSeen;
        Coded(a->second, 0, alphaSeen, alpha, alphaCanvases);
      }
    }
  }
  if (FNamesNoImage) {
    detail = "a derived image is made of an item that is not an image";
    return false;
  }
  // Every image item of the file is counted, not only those found above: libheif's own walk of
  // the references may differ from ours on a damaged file, and no photo has an item larger than
  // its primary image. The items the primary image and its alpha are made of must be readable.
  std::set<std::uint32_t> needed(image.begin(), image.end());
  needed.insert(alpha.begin(), alpha.end());
  needed.insert(imageCanvases.begin(), imageCanvases.end());
  needed.insert(alphaCanvases.begin(), alphaCanvases.end());
  std::uint64_t largest = 0, each = 0, coded = 0;
  for (const auto& [id, item] : FItems) {
    const bool canvas = item.Type == FourCC("grid") || item.Type == FourCC("iovl");
    if (!canvas && item.Type != FourCC("hvc1") && item.Type != FourCC("av01"))
      continue;
    TFrame frame;
    std::uint64_t dataBytes = 0;
    std::string problem;
    if (!(canvas ? CanvasFrame(id, frame, problem) : ItemFrame(id, frame, dataBytes, problem))) {
      if (needed.count(id)) {
        detail = std::move(problem);
        return false;
      }
      continue;
    }
    largest = std::max(largest, frame.Pixels);
    if (canvas)
      continue;
    ++coded;
    frames.WideSamples = frames.WideSamples || frame.SampleBytes > 1;
    each = std::max(each, 6 * frame.SampleBytes * frame.Pixels + 2 * dataBytes);
  }
  frames.LargestImageFrame = largest;
  frames.LargestAlphaFrame = alpha.empty() && alphaCanvases.empty() ? 0 : largest;
  frames.DecoderBytes =
      each * std::min<std::uint64_t>(coded, static_cast<std::uint64_t>(std::max(1, threads)));
  return true;
}

} // namespace

std::uint64_t HeifPlanePixels(std::uint64_t width, std::uint64_t height) {
  const auto rounded = [](std::uint64_t side) {
    return std::max<std::uint64_t>(64, (side + 1) & ~1ull);
  };
  return rounded(width) * rounded(height);
}

bool ReadHeifCodecFrames(const TByteSource& source, int threads, THeifCodecFrames& frames,
                         std::string& detail) {
  frames = {};
  TBoxes boxes(source);
  return boxes.Read(detail) && boxes.Frames(threads, frames, detail);
}

} // namespace quintaro
