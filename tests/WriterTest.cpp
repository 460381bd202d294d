// SPDX-License-Identifier: GPL-3.0-or-later
// The writers of WebP, AVIF and PNG results: which names and keys choose them, what each result
// carries as the format's own library reads it back, and its pixels.
#include "formats/HeifFile.h"
#include "formats/PhotoFormat.h"
#include "formats/PngFile.h"
#include "formats/WebpFile.h"
#include "platform/Text.h"
#include "tests/TestUtil.h"
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <string>
#include <webp/demux.h>

namespace quintaro {
namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes Bytes(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

// An sRGB profile as Little CMS writes it: a real one, which libpng's checks accept.
TBytes SRGBProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  TBytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Camera data as the conversion hands it over: a TIFF header with one empty IFD, an XMP packet,
// and IPTC and a comment that only JPEG results may carry.
TJpegMarkers CameraData() {
  TJpegMarkers data;
  data.Icc = SRGBProfile();
  data.Exif = Bytes(std::string("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14));
  data.Xmp = Bytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/"
                   "1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>");
  data.Iptc = Bytes("8BIM-iptc-record-only-in-jpeg");
  data.Comment = Bytes("comment-only-in-jpeg");
  return data;
}

// What a result holds, as the format's own library reads it.
struct TReadBack {
  bool Read = false;
  int Width = 0, Height = 0;
  TBytes Icc, Exif, Xmp;
  heif_chroma Chroma = heif_chroma_undefined; // AVIF only: as its av1C box says
};

TReadBack ReadWebPChunks(const TBytes& file) {
  TReadBack back;
  const WebPData data{file.data(), file.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux)
    return back;
  back.Read = true;
  back.Width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  back.Height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  const std::pair<const char*, TBytes*> chunks[] = {
      {"ICCP", &back.Icc}, {"EXIF", &back.Exif}, {"XMP ", &back.Xmp}};
  for (const auto& [name, into] : chunks) {
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux, name, 1, &it))
      into->assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  WebPDemuxDelete(demux);
  return back;
}

TReadBack ReadHeifBoxes(const TBytes& file) {
  TReadBack back;
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code ==
          heif_error_Ok &&
      heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
    back.Read = true;
    // av1C: marker and version, profile and level, then tier, depths, monochrome and the
    // subsampling of x and y.
    const std::string box = "av1C";
    const auto at = std::search(file.begin(), file.end(), box.begin(), box.end());
    if (file.end() - at > 7) {
      const int bits = at[6];
      back.Chroma = bits & 0x10   ? heif_chroma_monochrome
                    : bits & 0x08 ? (bits & 0x04 ? heif_chroma_420 : heif_chroma_422)
                                  : heif_chroma_444;
    }
    back.Width = heif_image_handle_get_width(handle);
    back.Height = heif_image_handle_get_height(handle);
    if (heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_prof) {
      back.Icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
      heif_image_handle_get_raw_color_profile(handle, back.Icc.data());
    }
    auto block = [&](const char* type, TBytes& into) {
      heif_item_id id = 0;
      if (heif_image_handle_get_list_of_metadata_block_IDs(handle, type, &id, 1) != 1)
        return;
      into.resize(heif_image_handle_get_metadata_size(handle, id));
      heif_image_handle_get_metadata(handle, id, into.data());
    };
    block("Exif", back.Exif);
    block("mime", back.Xmp);
    // HEIF's Exif block starts with the offset of the TIFF header.
    if (back.Exif.size() >= 4) {
      const std::size_t offset =
          std::size_t(back.Exif[0]) << 24 | back.Exif[1] << 16 | back.Exif[2] << 8 | back.Exif[3];
      back.Exif.erase(back.Exif.begin(), back.Exif.begin() + static_cast<long>(std::min(
                                                                 4 + offset, back.Exif.size())));
    }
    heif_image_handle_release(handle);
  }
  heif_context_free(context);
  return back;
}

struct TPngSource {
  const TBytes* File;
  std::size_t Offset = 0;
};

// Reads the chunks before the image data, where the writer puts them all.
TReadBack ReadPngChunks(const TBytes& file) {
  TReadBack back;
  TPngSource source{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t size) {
    auto* s = static_cast<TPngSource*>(png_get_io_ptr(p));
    if (s->Offset + size > s->File->size())
      png_error(p, "ends early");
    std::memcpy(out, s->File->data() + s->Offset, size);
    s->Offset += size;
  });
  png_read_info(png, info);
  back.Read = true;
  back.Width = static_cast<int>(png_get_image_width(png, info));
  back.Height = static_cast<int>(png_get_image_height(png, info));
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileSize = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize))
    back.Icc.assign(profile, profile + profileSize);
  png_bytep exif = nullptr;
  png_uint_32 exifSize = 0;
  if (png_get_eXIf_1(png, info, &exifSize, &exif))
    back.Exif.assign(exif, exif + exifSize);
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count; ++i)
    if (std::strcmp(texts[i].key, "XML:com.adobe.xmp") == 0)
      back.Xmp.assign(texts[i].text, texts[i].text + texts[i].itxt_length);
  png_destroy_read_struct(&png, &info, nullptr);
  return back;
}

bool Contains(const TBytes& file, const TBytes& part) {
  return std::search(file.begin(), file.end(), part.begin(), part.end()) != file.end();
}

// Peak signal-to-noise ratio of two pictures of one size, in decibels.
double PSNR(const TBitmap& a, const TBitmap& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 3; ++x) {
      const double d = double(a.ScanLine(y)[x]) - b.ScanLine(y)[x];
      sum += d * d;
    }
  const double mse = sum / (double(a.Width()) * a.Height() * 3);
  return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// Smooth gradients a lossy encoder keeps well: blue grows to the right, red to the left, green
// downwards, so that red and blue swapped are far apart.
TBitmap SmoothPicture(int width, int height) {
  TBitmap bitmap;
  bitmap.SetSize(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
      p[2] = static_cast<std::uint8_t>(255 - p[0]);
    }
  return bitmap;
}

struct TWriterCase {
  const char* Name;
  int Quality;
  bool (*Encode)(TBytes&, const TBitmap&, int, const TJpegMarkers*);
  TReadBack (*ReadBack)(const TBytes&);
  bool (*Load)(const std::uint8_t*, std::size_t, TBitmap&);
  double MinPSNR;     // the decoded result against the picture written
  heif_chroma Chroma; // AVIF only
};

const TWriterCase WriterCases[] = {
    {"WebP", 80,
     [](TBytes& out, const TBitmap& b, int q, const TJpegMarkers* d) {
       return EncodeWebP(out, b, q, d);
     },
     ReadWebPChunks,
     [](const std::uint8_t* p, std::size_t n, TBitmap& b) {
       return LoadWebPFromMemory(p, n, b, {}, nullptr, nullptr);
     },
     30, heif_chroma_undefined},
    {"AVIF 4:2:0", 80,
     [](TBytes& out, const TBitmap& b, int q, const TJpegMarkers* d) {
       return EncodeAVIF(out, b, q, d);
     },
     ReadHeifBoxes,
     [](const std::uint8_t* p, std::size_t n, TBitmap& b) {
       return LoadHEIFFromMemory(p, n, b, {}, nullptr, nullptr);
     },
     30, heif_chroma_420},
    {"AVIF 4:4:4", AVIFFullChromaQuality,
     [](TBytes& out, const TBitmap& b, int q, const TJpegMarkers* d) {
       return EncodeAVIF(out, b, q, d);
     },
     ReadHeifBoxes,
     [](const std::uint8_t* p, std::size_t n, TBitmap& b) {
       return LoadHEIFFromMemory(p, n, b, {}, nullptr, nullptr);
     },
     34, heif_chroma_444},
    {"PNG", 1,
     [](TBytes& out, const TBitmap& b, int, const TJpegMarkers* d) { return EncodePNG(out, b, d); },
     ReadPngChunks,
     [](const std::uint8_t* p, std::size_t n, TBitmap& b) { return LoadPNGFromMemory(p, n, b); },
     INFINITY, heif_chroma_undefined},
};

TEST(PhotoWriters, ChosenByNameAndKey) {
  const struct {
    const char16_t* Name;
    const TPhotoWriter* Writer;
  } names[] = {
      {u"a.JPG", &PhotoWriter(TWriteFormat::JPEG)},
      {u"a.jfif", &PhotoWriter(TWriteFormat::JPEG)},
      {u"a.webp", &PhotoWriter(TWriteFormat::WebP)},
      {u"a.Avif", &PhotoWriter(TWriteFormat::AVIF)},
      {u"a.PNG", &PhotoWriter(TWriteFormat::PNG)},
      {u"a.bmp", &PhotoWriter(TWriteFormat::BMP)},
      {u"a.HEIC", nullptr},
      {u"a.gif", nullptr},
      {u"PNG", nullptr},
      {u"a.png.", nullptr},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(ToUtf8(c.Name));
    EXPECT_EQ(PhotoWriterForName(c.Name), c.Writer);
  }
  const struct {
    const char16_t* Text;
    bool Known;
    TWriteFormat Format;
  } keys[] = {
      {u"jpeg", true, TWriteFormat::JPEG},
      {u"WebP", true, TWriteFormat::WebP},
      {u"AVIF", true, TWriteFormat::AVIF},
      {u"pNg", true, TWriteFormat::PNG},
      {u"bmp", false, {}},
      {u"jpg", false, {}},
      {u"", false, {}},
      {u"png ", false, {}},
      {u"ＰＮＧ", false, {}},
  };
  for (const auto& c : keys) {
    SCOPED_TRACE(ToUtf8(c.Text));
    TWriteFormat format = TWriteFormat::BMP;
    EXPECT_EQ(ParseWriteFormat(c.Text, format), c.Known);
    EXPECT_EQ(format, c.Known ? c.Format : TWriteFormat::BMP);
  }
  // Every result is named as a photo of its format is listed, and its row writes it (TIFF is read
  // only).
  for (const TPhotoFormat& format : PhotoFormats()) {
    SCOPED_TRACE(format.Name);
    if (std::string_view(format.Name) == "TIFF") {
      EXPECT_EQ(format.Writer, nullptr);
      continue;
    }
    ASSERT_NE(format.Writer, nullptr);
    const std::u16string& ext = format.Writer->Extensions.front();
    EXPECT_NE(std::find(format.Extensions.begin(), format.Extensions.end(), ext),
              format.Extensions.end());
  }
}

TEST(PhotoWriters, CarryProfileExifAndXmpAsEachLibraryReadsThem) {
  const TJpegMarkers Empty;
  const TBitmap picture = SmoothPicture(41, 29);
  const TJpegMarkers data = CameraData();
  for (const TWriterCase& c : WriterCases) {
    SCOPED_TRACE(c.Name);
    TBytes file;
    ASSERT_TRUE(c.Encode(file, picture, c.Quality, &data));
    const TReadBack back = c.ReadBack(file);
    ASSERT_TRUE(back.Read);
    EXPECT_EQ(back.Width, 41);
    EXPECT_EQ(back.Height, 29);
    EXPECT_EQ(back.Icc, data.Icc);
    EXPECT_EQ(back.Exif, data.Exif);
    EXPECT_EQ(back.Xmp, data.Xmp);
    EXPECT_FALSE(Contains(file, data.Iptc));
    EXPECT_FALSE(Contains(file, data.Comment));
    if (c.Chroma != heif_chroma_undefined) {
      EXPECT_EQ(back.Chroma, c.Chroma);
    }

    // The pixels: the same for PNG, close for the lossy formats (a swap of red and blue is not).
    TBitmap decoded;
    ASSERT_TRUE(c.Load(file.data(), file.size(), decoded));
    ASSERT_EQ(decoded.Width(), 41);
    ASSERT_EQ(decoded.Height(), 29);
    EXPECT_GE(PSNR(decoded, picture), c.MinPSNR);

    // Without data, and with empty data, nothing but the picture.
    for (const TJpegMarkers* none :
         {static_cast<const TJpegMarkers*>(nullptr), static_cast<const TJpegMarkers*>(&Empty)}) {
      ASSERT_TRUE(c.Encode(file, picture, c.Quality, none));
      const TReadBack bare = c.ReadBack(file);
      ASSERT_TRUE(bare.Read);
      EXPECT_TRUE(bare.Icc.empty() && bare.Exif.empty() && bare.Xmp.empty());
    }
  }
}

TEST(PhotoWriters, RefuseWhatTheirFormatCannotHoldAndWidenOtherDepths) {
  TBytes file;
  std::string why;
  TBitmap wide;
  wide.SetSize(MaxWebPSide + 1, 1, 24, true);
  EXPECT_FALSE(EncodeWebP(file, wide, 80, nullptr, &why));
  EXPECT_NE(why.find("16383"), std::string::npos) << why;
  EXPECT_TRUE(file.empty());
  const TBitmap empty;
  EXPECT_FALSE(EncodeWebP(file, empty, 80, nullptr));
  EXPECT_FALSE(EncodeAVIF(file, empty, 80, nullptr));
  EXPECT_FALSE(EncodePNG(file, empty, nullptr));

  // An 8-bit picture is written as its 24-bit form, pixel for pixel.
  TBitmap grey;
  grey.SetSize(5, 3, 8, true);
  grey.Palette.resize(256);
  for (int i = 0; i < 256; ++i)
    grey.Palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i / 2), 0};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      grey.ScanLine(y)[x] = static_cast<std::uint8_t>(40 * y + 17 * x);
  TBitmap expected = grey;
  expected.ConvertTo24Bit();
  ASSERT_TRUE(EncodePNG(file, grey, nullptr));
  TBitmap decoded;
  ASSERT_TRUE(LoadPNGFromMemory(file.data(), file.size(), decoded));
  EXPECT_EQ(PSNR(decoded, expected), INFINITY);
}

} // namespace
} // namespace quintaro
