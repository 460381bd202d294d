// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF files through libtiff: strips or tiles read one band of rows at a time, each row made into
// 24 bits and placed upright.
#include "formats/TiffFile.h"
#include "formats/ColourProfile.h"
#include "formats/Metadata.h"
#include "formats/PhotoRows.h"
#include "formats/PixelRows.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/Orientation.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace quintaro {

namespace {

// What libtiff holds besides the band: its structures and a codec's state, and while it reads
// the directory, a tag's values up to this much at a time (whatever the file's size: a tag may
// claim more values than the file holds).
constexpr std::uint64_t LibraryBytes = 256u << 10;
constexpr std::uint64_t DirectoryChunk = 1u << 20;

struct TMessages {
  std::string Error; // libtiff's first error of this file
};

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* messages = static_cast<TMessages*>(user);
  if (messages && messages->Error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages->Error = module && *module ? std::string(module) + ": " + text : text;
  }
  return 1; // handled: libtiff prints nothing
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// The bytes of a file held in memory, as libtiff's client procedures read them.
struct TMemory {
  const std::uint8_t* Bytes;
  std::uint64_t Size, Offset;
};

tmsize_t MemoryRead(thandle_t handle, void* out, tmsize_t size) {
  auto* m = static_cast<TMemory*>(handle);
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                  m->Size - std::min(m->Offset, m->Size));
  std::memcpy(out, m->Bytes + m->Offset, n);
  m->Offset += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<TMemory*>(handle);
  const std::uint64_t base = whence == SEEK_CUR ? m->Offset : whence == SEEK_END ? m->Size : 0;
  m->Offset = base + offset;
  return m->Offset;
}
int MemoryClose(thandle_t) {
  return 0;
}
toff_t MemorySize(thandle_t handle) {
  return static_cast<TMemory*>(handle)->Size;
}
int NoMap(thandle_t, void**, toff_t*) {
  return 0;
}
void NoUnmap(thandle_t, void*, toff_t) {}

struct TTiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

struct TOptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFFOpenOptions, TOptionsFree> MakeOptions(TMessages& messages) {
  std::unique_ptr<TIFFOpenOptions, TOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options)
    throw std::bad_alloc();
  // No single allocation of libtiff's larger than the conversion may take at all.
  const std::uint64_t budget = std::min<std::uint64_t>(
      MemoryBudget(), static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max()));
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(budget));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
  return options;
}

std::uint64_t Mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// How the first image's samples are laid out and what they mean.
struct TLayout {
  std::uint32_t Width = 0, Height = 0;
  std::uint16_t Bits = 1, Samples = 1, Photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t Planar = PLANARCONFIG_CONTIG;
  int Colours = 1;         // samples of colour: 1 grey or palette, 3 RGB, 4 CMYK
  bool Alpha = false;      // the first extra sample is alpha
  bool Associated = false; // ... and the colours are multiplied by it
  bool Tiled = false;
  std::uint32_t BandWidth = 0, BandRows = 0; // pixels of a band row, and its rows
  std::uint64_t PlaneRowBytes = 0;           // bytes of one band row of one plane
  int Planes = 1;
  std::uint16_t* Map[3] = {}; // the palette: red, green, blue, 16 bits each
};

// Reads what the first image is; an empty string, or why it is not one we read.
std::string ReadLayout(TIFF* tiff, TLayout& l) {
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.Width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.Height) || l.Width == 0 || l.Height == 0)
    return "no picture size";
  if (l.Width > 0x7FFFFFFF || l.Height > 0x7FFFFFFF)
    return "picture too wide or too high";
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.Bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.Samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.Planar);
  std::uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.Photometric))
    l.Photometric = l.Samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (format != SAMPLEFORMAT_UINT)
    return "samples that are not unsigned integers";
  if (l.Photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    // libjpeg turns YCbCr into RGB for us.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    l.Photometric = PHOTOMETRIC_RGB;
  }
  switch (l.Photometric) {
  case PHOTOMETRIC_MINISBLACK:
  case PHOTOMETRIC_MINISWHITE:
    l.Colours = 1;
    if (l.Bits != 1 && l.Bits != 2 && l.Bits != 4 && l.Bits != 8 && l.Bits != 16)
      return "grey of " + std::to_string(l.Bits) + " bits";
    break;
  case PHOTOMETRIC_PALETTE:
    l.Colours = 1;
    if (l.Bits != 1 && l.Bits != 2 && l.Bits != 4 && l.Bits != 8)
      return "palette of " + std::to_string(l.Bits) + " bits";
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &l.Map[0], &l.Map[1], &l.Map[2]))
      return "palette without colour map";
    break;
  case PHOTOMETRIC_RGB:
    l.Colours = 3;
    break;
  case PHOTOMETRIC_SEPARATED: {
    std::uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
    if (inks != INKSET_CMYK)
      return "inks other than CMYK";
    l.Colours = 4;
    break;
  }
  default:
    return "photometric interpretation " + std::to_string(l.Photometric) + " is not read";
  }
  if (l.Colours > 1 && l.Bits != 8 && l.Bits != 16)
    return "colour of " + std::to_string(l.Bits) + " bits";
  if (l.Samples < l.Colours)
    return "fewer samples than colours";
  std::uint16_t extras = 0;
  std::uint16_t* kinds = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && kinds &&
      l.Samples > l.Colours && l.Photometric != PHOTOMETRIC_PALETTE &&
      (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
    l.Alpha = true;
    l.Associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  l.Tiled = TIFFIsTiled(tiff);
  l.Planes = l.Planar == PLANARCONFIG_SEPARATE ? l.Samples : 1;
  const int samplesInPlane = l.Planar == PLANARCONFIG_SEPARATE ? 1 : l.Samples;
  if (l.Tiled) {
    std::uint32_t tw = 0, th = 0;
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw) ||
        !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th) || tw == 0 || th == 0)
      return "tiles without size";
    l.BandWidth = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        (static_cast<std::uint64_t>(l.Width) + tw - 1) / tw * tw, 0xFFFFFFFFu));
    l.BandRows = th;
  } else {
    std::uint32_t rows = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    l.BandWidth = l.Width;
    l.BandRows = std::min(rows == 0 ? l.Height : rows, l.Height);
  }
  l.PlaneRowBytes = (Mul(Mul(l.BandWidth, samplesInPlane), l.Bits) + 7) / 8;
  return {};
}

// One sample of a band row, 0 to 2^Bits - 1 (16-bit samples are in the machine's order).
std::uint32_t SampleAt(const std::uint8_t* row, std::uint64_t index, int bits) {
  switch (bits) {
  case 8:
    return row[index];
  case 16: {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * index, 2);
    return v;
  }
  default: {
    const std::uint64_t bit = index * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
  }
  }
}

std::uint32_t Scale8(std::uint32_t v, int bits) {
  if (bits == 16)
    return SampleTo8(v);
  if (bits == 8)
    return v;
  return v * 255 / ((1u << bits) - 1);
}

// Row Y of the band (one pointer per plane) into blue, green, red, alpha laid over white; or,
// given Alpha, with straight colours and the alpha of each pixel put there.
void RowToBGR(const TLayout& l, const std::uint8_t* const* planes, std::uint8_t* bgr,
              std::vector<std::uint8_t>& cmyk, const TCmykToSrgb* profile,
              std::uint8_t* alpha = nullptr) {
  const bool separate = l.Planes > 1;
  auto sample = [&](std::uint32_t x, int s) {
    return separate ? SampleAt(planes[s], x, l.Bits)
                    : SampleAt(planes[0], static_cast<std::uint64_t>(x) * l.Samples + s, l.Bits);
  };
  for (std::uint32_t x = 0; x < l.Width; ++x, bgr += 3) {
    std::uint32_t r, g, b;
    if (l.Photometric == PHOTOMETRIC_PALETTE) {
      const std::uint32_t i = sample(x, 0);
      r = SampleTo8(l.Map[0][i]), g = SampleTo8(l.Map[1][i]), b = SampleTo8(l.Map[2][i]);
    } else if (l.Colours == 1) {
      r = g = b = Scale8(sample(x, 0), l.Bits);
      if (l.Photometric == PHOTOMETRIC_MINISWHITE)
        r = g = b = 255 - r;
    } else if (l.Colours == 3) {
      r = Scale8(sample(x, 0), l.Bits), g = Scale8(sample(x, 1), l.Bits),
      b = Scale8(sample(x, 2), l.Bits);
    } else {
      std::uint8_t* ink = cmyk.data() + 4 * static_cast<std::size_t>(x);
      for (int s = 0; s < 4; ++s)
        ink[s] = static_cast<std::uint8_t>(Scale8(sample(x, s), l.Bits));
      if (profile) {
        r = g = b = 0; // made below, for the whole row at once
      } else {
        // Plain ink amounts: R = (255 - C) * (255 - K) / 255, rounded to nearest.
        const std::uint32_t k = 255 - ink[3];
        r = ((255 - ink[0]) * k + 127) / 255;
        g = ((255 - ink[1]) * k + 127) / 255;
        b = ((255 - ink[2]) * k + 127) / 255;
      }
    }
    if (l.Alpha && alpha) {
      const std::uint32_t a = Scale8(sample(x, l.Colours), l.Bits);
      alpha[x] = static_cast<std::uint8_t>(a);
      if (l.Associated) {
        // The colour is c * a: divided back, rounded; nothing is left to show where a is 0.
        const auto unassociate = [a](std::uint32_t c) {
          return a == 0 ? 0u : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
        };
        r = unassociate(r), g = unassociate(g), b = unassociate(b);
      }
    } else if (l.Alpha) {
      const std::uint32_t a = Scale8(sample(x, l.Colours), l.Bits);
      if (l.Associated) {
        r = std::min<std::uint32_t>(255, r + 255 - a);
        g = std::min<std::uint32_t>(255, g + 255 - a);
        b = std::min<std::uint32_t>(255, b + 255 - a);
      } else {
        r = OverWhite(r, a), g = OverWhite(g, a), b = OverWhite(b, a);
      }
    }
    bgr[0] = static_cast<std::uint8_t>(b);
    bgr[1] = static_cast<std::uint8_t>(g);
    bgr[2] = static_cast<std::uint8_t>(r);
  }
  if (l.Colours == 4 && profile) {
    bgr -= 3 * static_cast<std::size_t>(l.Width);
    profile->Turn(cmyk.data(), bgr, l.Width);
    // Alpha over white after the profile, on the colours it gave.
    if (l.Alpha && !alpha)
      for (std::uint32_t x = 0; x < l.Width; ++x) {
        const std::uint32_t a = Scale8(sample(x, 4), l.Bits);
        for (int c = 0; c < 3; ++c)
          bgr[3 * x + c] = OverWhite(bgr[3 * x + c], a);
      }
  }
}

// Reads band K (strip row or tile row) of every plane into Band; false with libtiff's words in
// Messages.
bool ReadBand(TIFF* tiff, const TLayout& l, std::uint32_t k, std::vector<std::uint8_t>& band,
              std::vector<std::uint8_t>& tile, TFailure* failure) {
  const std::uint64_t planeBytes = l.PlaneRowBytes * l.BandRows;
  std::fill(band.begin(), band.end(), 0);
  for (int p = 0; p < l.Planes; ++p) {
    std::uint8_t* plane = band.data() + p * planeBytes;
    if (!l.Tiled) {
      const std::uint32_t strip =
          TIFFComputeStrip(tiff, k * l.BandRows, static_cast<std::uint16_t>(p));
      if (TIFFReadEncodedStrip(tiff, strip, plane, static_cast<tmsize_t>(planeBytes)) < 0)
        return false;
      continue;
    }
    std::uint32_t tw = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
    const tmsize_t tileBytes = TIFFTileSize(tiff);
    const std::uint64_t tileBits = Mul(Mul(tw, l.Planes > 1 ? 1 : l.Samples), l.Bits);
    const std::uint64_t tileRow = (tileBits + 7) / 8;
    // Tiles of whole bytes (TIFF wants their width a multiple of 16), each holding its rows.
    if (tileBits % 8 != 0 || tileBytes <= 0 || tile.size() < tileRow * l.BandRows ||
        static_cast<std::uint64_t>(tileBytes) < tileRow * l.BandRows) {
      SetFailure(failure, TFailureKind::Damaged, "tiles whose size does not match their sides");
      return false;
    }
    for (std::uint32_t x = 0; x < l.Width; x += tw) {
      const std::uint32_t index =
          TIFFComputeTile(tiff, x, k * l.BandRows, 0, static_cast<std::uint16_t>(p));
      if (TIFFReadEncodedTile(tiff, index, tile.data(), tileBytes) < 0)
        return false;
      const std::uint64_t at = (Mul(Mul(x, l.Planes > 1 ? 1 : l.Samples), l.Bits) + 7) / 8;
      for (std::uint32_t y = 0; y < l.BandRows; ++y)
        std::memcpy(plane + y * l.PlaneRowBytes + at, tile.data() + y * tileRow, tileRow);
    }
  }
  return true;
}

// The largest strip or tile as stored: libtiff reads one whole before decoding it.
std::uint64_t LargestRawStrile(TIFF* tiff, std::uint64_t fileSize) {
  std::uint64_t largest = 0;
  const std::uint32_t count =
      TIFFNumberOfStrips(tiff) ? TIFFNumberOfStrips(tiff) : TIFFNumberOfTiles(tiff);
  for (std::uint32_t i = 0; i < count && largest < fileSize; ++i)
    largest = std::max<std::uint64_t>(largest, TIFFGetStrileByteCount(tiff, i));
  return std::min(largest, fileSize);
}

bool Decode(TIFF* tiff, const TMessages& messages, TBitmap& bitmap, const TAdmit& admit,
            TReadReport* report, TJpegMarkers& data, std::uint64_t fileSize) {
  TFailure* failure = report ? &report->Failure : nullptr;
  auto damaged = [&](const std::string& why) {
    SetFailure(failure, TFailureKind::Damaged, messages.Error.empty() ? why : messages.Error);
    return false;
  };
  TLayout l;
  const std::string unread = ReadLayout(tiff, l);
  if (!unread.empty())
    return damaged(unread);

  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  data.Orientation = orientation >= 1 && orientation <= 8 ? orientation : 0;
  std::uint32_t length = 0;
  void* bytes = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &bytes) && bytes)
    data.Icc.assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + length);
  if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &length, &bytes) && bytes)
    data.Xmp.assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + length);

  // CMYK goes through its own profile; the result is then sRGB and carries none.
  std::unique_ptr<TCmykToSrgb> profile;
  if (l.Colours == 4 && !data.Icc.empty()) {
    profile = std::make_unique<TCmykToSrgb>();
    if (!profile->Prepare(data.Icc.data(), data.Icc.size(), false))
      profile.reset();
    data.Icc.clear();
  }

  const int width = static_cast<int>(l.Width), height = static_cast<int>(l.Height);
  const bool swaps = SwapsSides(data.Orientation);
  // Asked to, a picture with alpha keeps it: 32 bits, straight alpha.
  const bool keepAlpha = l.Alpha && report && report->KeepAlpha;
  const int depth = keepAlpha ? 32 : 24;
  const std::uint64_t band = Mul(Mul(l.PlaneRowBytes, l.BandRows), l.Planes);
  const std::uint64_t tile =
      l.Tiled ? static_cast<std::uint64_t>(std::max<tmsize_t>(0, TIFFTileSize(tiff))) : 0;
  // libtiff holds each strip's or tile's offset and byte count (8 bytes each), one set a plane:
  // a file of many separate planes has many of them, and a pointer a plane is ours.
  const std::uint64_t striles =
      static_cast<std::uint64_t>(l.Tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff));
  // The rows may go to the conversion's sink band by band instead of into the bitmap.
  const bool streams =
      OfferRows(report, swaps ? height : width, swaps ? width : height, depth, data.Orientation);
  const std::uint64_t readerBytes =
      LibraryBytes + DirectoryChunk + LargestRawStrile(tiff, fileSize) + band + tile +
      striles * 16 + static_cast<std::uint64_t>(l.Planes) * sizeof(void*) +
      (l.Colours == 4 ? 4ull * width : 0) + TUprightRows::Bytes(width, data.Orientation, depth) +
      (keepAlpha ? 4ull * width : 0) + data.Icc.size() + data.Xmp.size() + data.Exif.size();
  bool admitted = false;
  try {
    admitted = !admit || admit(swaps ? height : width, swaps ? width : height, depth, readerBytes);
  } catch (...) {
  }
  if (!admitted) {
    SetFailure(failure, TFailureKind::TooLarge);
    return false;
  }
  if (band > std::numeric_limits<std::size_t>::max() / 2)
    throw std::bad_alloc();
  std::vector<std::uint8_t> bandBytes(static_cast<std::size_t>(band));
  std::vector<std::uint8_t> tileBytes(static_cast<std::size_t>(tile));
  std::vector<std::uint8_t> cmyk(l.Colours == 4 ? 4u * l.Width : 0);
  // With alpha kept, a row's colours and alpha are made apart and then woven into the bitmap's.
  std::vector<std::uint8_t> colours(keepAlpha ? 3u * l.Width : 0), alphas(keepAlpha ? l.Width : 0);
  if (streams && !BeginRows(report)) {
    SetFailure(failure, TFailureKind::TooLarge);
    return false;
  }
  if (!streams)
    bitmap.SetSize(swaps ? height : width, swaps ? width : height, depth);
  TUprightRows upright = streams
                             ? TUprightRows(bitmap, *report->Rows, width, height, data.Orientation)
                             : TUprightRows(bitmap, width, height, data.Orientation, depth);

  const std::uint64_t planeBytes = l.PlaneRowBytes * l.BandRows;
  std::vector<const std::uint8_t*> rows(l.Planes);
  const std::uint32_t bands = (l.Height + l.BandRows - 1) / l.BandRows;
  for (std::uint32_t k = 0; k < bands; ++k) {
    if (StopRequested()) {
      SetFailure(failure, TFailureKind::Stopped);
      return false;
    }
    if (!ReadBand(tiff, l, k, bandBytes, tileBytes, failure)) {
      if (failure && *failure)
        return false;
      if (k == 0)
        return damaged("the first strip or tile cannot be read");
      // A picture was read: the rest is grey, with libtiff's words as the warning.
      while (upright.RowsPut() < height) {
        std::memset(upright.Row(), 128, (depth / 8) * static_cast<std::size_t>(width));
        if (keepAlpha)
          for (int x = 0; x < width; ++x)
            upright.Row()[4 * x + 3] = 255;
        upright.Put();
      }
      if (report)
        report->Warnings.push_back({TFailureKind::EndsEarly, messages.Error});
      return true;
    }
    const std::uint32_t first = k * l.BandRows;
    const std::uint32_t count = std::min(l.BandRows, l.Height - first);
    for (std::uint32_t y = 0; y < count; ++y) {
      for (int p = 0; p < l.Planes; ++p)
        rows[p] = bandBytes.data() + p * planeBytes + y * l.PlaneRowBytes;
      if (keepAlpha) {
        RowToBGR(l, rows.data(), colours.data(), cmyk, profile.get(), alphas.data());
        std::uint8_t* out = upright.Row();
        for (std::uint32_t x = 0; x < l.Width; ++x) {
          std::memcpy(out + 4 * x, colours.data() + 3 * x, 3);
          out[4 * x + 3] = alphas[x];
        }
      } else {
        RowToBGR(l, rows.data(), upright.Row(), cmyk, profile.get());
      }
      if (!upright.Put()) {
        SetFailure(failure, StopRequested() ? TFailureKind::Stopped : TFailureKind::TooLarge);
        return false;
      }
    }
  }
  return true;
}

bool Load(TIFF* tiff, const TMessages& messages, TBitmap& bitmap, const TAdmit& admit,
          TReadReport* report, TJpegMarkers* data, const std::string& path,
          std::uint64_t fileSize) {
  TFailure* failure = report ? &report->Failure : nullptr;
  TJpegMarkers own;
  TJpegMarkers& markers = data ? *data : own;
  bool ok = false;
  try {
    if (!tiff) {
      SetFailure(failure, TFailureKind::Damaged,
                 messages.Error.empty() ? "libtiff cannot open it" : messages.Error);
    } else {
      if (data && !path.empty())
        markers.Exif = TiffCameraData(path);
      ok = Decode(tiff, messages, bitmap, admit, report, markers, fileSize);
    }
  } catch (const std::bad_alloc&) {
    SetFailure(failure, TFailureKind::TooLarge);
    ok = false;
  } catch (...) {
    SetFailure(failure, TFailureKind::Damaged);
    ok = false;
  }
  if (!ok) {
    bitmap.Clear();
    if (data)
      *data = {};
  }
  return ok;
}

} // namespace

bool RecogniseTIFF(const std::uint8_t* head, std::size_t size) {
  if (!head || size < 4)
    return false;
  return (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
         (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
}

bool LoadTIFFFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                  TReadReport* report, TJpegMarkers* data) {
  TFailure opening;
  const int fd = OpenForReading(fileName, &opening);
  if (fd < 0) {
    if (report)
      SetFailure(&report->Failure, opening.Kind, opening.Detail);
    bitmap.Clear();
    return false;
  }
  std::uint8_t head[4] = {};
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      !RecogniseTIFF(head, sizeof head)) {
    close(fd);
    if (report)
      SetFailure(&report->Failure, TFailureKind::NotPhoto, "TIFF");
    bitmap.Clear();
    return false;
  }
  TMessages messages;
  bool ok = false;
  try {
    const std::string path = ToUtf8(fileName);
    struct stat status {};
    const std::uint64_t fileSize =
        fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    auto options = MakeOptions(messages);
    // "m": read, never map: a file cut short while mapped would end the program.
    TTiffPtr tiff(TIFFFdOpenExt(fd, path.c_str(), "rm", options.get()));
    if (!tiff)
      close(fd);
    ok = Load(tiff.get(), messages, bitmap, admit, report, data, path, fileSize);
  } catch (...) {
    if (report)
      SetFailure(&report->Failure, TFailureKind::TooLarge);
    bitmap.Clear();
  }
  return ok;
}

bool LoadTIFFFromMemory(const std::uint8_t* bytes, std::size_t size, TBitmap& bitmap,
                        const TAdmit& admit, TReadReport* report, TJpegMarkers* data) {
  if (!RecogniseTIFF(bytes, size)) {
    if (report)
      SetFailure(&report->Failure, TFailureKind::NotPhoto, "TIFF");
    bitmap.Clear();
    return false;
  }
  TMessages messages;
  TMemory memory{bytes, size, 0};
  try {
    auto options = MakeOptions(messages);
    TTiffPtr tiff(TIFFClientOpenExt("memory", "rm", &memory, MemoryRead, MemoryWrite, MemorySeek,
                                    MemoryClose, MemorySize, NoMap, NoUnmap, options.get()));
    return Load(tiff.get(), messages, bitmap, admit, report, data, {}, size);
  } catch (...) {
    if (report)
      SetFailure(&report->Failure, TFailureKind::TooLarge);
    bitmap.Clear();
    return false;
  }
}

} // namespace quintaro
