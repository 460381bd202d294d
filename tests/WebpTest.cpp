// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the WebP reader against libwebp's own decoding of files made in the test with libwebp's
// encoder and muxer.
#include "formats/WebpFile.h"
#include "platform/Orientation.h"
#include "platform/Stop.h"
#include "tests/TestUtil.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace quintaro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ExifWithOrientation;

// Blue, green, red, alpha pixels of a test picture: gradients and noise, with alpha from fully
// transparent to opaque when Alpha is set.
Bytes Bgra(const TBitmap& picture, bool alpha) {
  Bytes out;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const std::uint8_t* p = picture.ScanLine(y) + x * 3;
      out.insert(out.end(), {p[0], p[1], p[2],
                             static_cast<std::uint8_t>(alpha ? (x * 37 + y * 11) % 256 : 255)});
    }
  return out;
}

Bytes Encode(const TBitmap& picture, bool lossless, bool alpha) {
  const Bytes bgra = Bgra(picture, alpha);
  std::uint8_t* out = nullptr;
  const int w = picture.Width(), h = picture.Height();
  const std::size_t size = lossless ? WebPEncodeLosslessBGRA(bgra.data(), w, h, w * 4, &out)
                                    : WebPEncodeBGRA(bgra.data(), w, h, w * 4, 80, &out);
  Bytes file(out, out + size);
  WebPFree(out);
  return file;
}

// The file with chunks added: ICCP, EXIF, XMP (those not empty).
Bytes WithChunks(const Bytes& file, const Bytes& icc, const Bytes& exif, const Bytes& xmp) {
  WebPMux* mux = WebPMuxNew();
  const WebPData image{file.data(), file.size()};
  WebPMuxSetImage(mux, &image, 1);
  for (const auto& [name, bytes] : {std::pair{"ICCP", &icc}, {"EXIF", &exif}, {"XMP ", &xmp}})
    if (!bytes->empty()) {
      const WebPData chunk{bytes->data(), bytes->size()};
      EXPECT_EQ(WebPMuxSetChunk(mux, name, &chunk, 1), WEBP_MUX_OK);
    }
  WebPData assembled;
  EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  Bytes out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

// libwebp's own decoding of the file, alpha laid over white: the picture the reader must give.
TBitmap Reference(const Bytes& file) {
  int w = 0, h = 0;
  std::uint8_t* bgra = WebPDecodeBGRA(file.data(), file.size(), &w, &h);
  EXPECT_NE(bgra, nullptr);
  TBitmap out;
  out.SetSize(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const unsigned v = bgra[(y * w + x) * 4 + c], a = bgra[(y * w + x) * 4 + 3];
        out.ScanLine(y)[x * 3 + c] =
            static_cast<std::uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
      }
  WebPFree(bgra);
  return out;
}

void ExpectSamePixels(const TBitmap& actual, const TBitmap& expected) {
  ASSERT_EQ(actual.Width(), expected.Width());
  ASSERT_EQ(actual.Height(), expected.Height());
  ASSERT_EQ(actual.BitsPerPixel(), 24);
  for (int y = 0; y < expected.Height(); ++y)
    ASSERT_EQ(std::memcmp(actual.ScanLine(y), expected.ScanLine(y),
                          static_cast<std::size_t>(expected.Width()) * 3),
              0)
        << "row " << y;
}

struct TLoaded {
  bool Ok = false;
  TBitmap Bitmap;
  TReadReport Report;
  TJpegMarkers Data;
};

TLoaded Load(const Bytes& file, const TAdmit& admit = {}) {
  TLoaded out;
  out.Ok = LoadWebPFromMemory(file.data(), file.size(), out.Bitmap, admit, &out.Report, &out.Data);
  return out;
}

TEST(WebpRead, LossyAndLosslessWithAndWithoutAlphaGiveLibwebpsPictureOverWhite) {
  const TBitmap picture = test::MakePicture(67, 45, 3);
  for (const bool lossless : {false, true})
    for (const bool alpha : {false, true}) {
      SCOPED_TRACE(std::string(lossless ? "lossless" : "lossy") + (alpha ? ", alpha" : ""));
      const Bytes file = Encode(picture, lossless, alpha);
      const TLoaded loaded = Load(file);
      ASSERT_TRUE(loaded.Ok) << loaded.Report.Failure.Detail;
      ExpectSamePixels(loaded.Bitmap, Reference(file));
      EXPECT_EQ(loaded.Data.Orientation, 0);
      EXPECT_FALSE(loaded.Data.HasMetadata());
    }
  // Lossless is exact: the picture itself, each pixel over white by the rule.
  const TLoaded exact = Load(Encode(picture, true, true));
  const Bytes bgra = Bgra(picture, true);
  for (const int x : {0, 7, 66}) {
    const unsigned a = bgra[x * 4 + 3], c = bgra[x * 4];
    EXPECT_EQ(exact.Bitmap.ScanLine(0)[x * 3], (c * a + 255 * (255 - a) + 127) / 255);
  }
}

// The EXIF chunk's orientation turns the picture as a JPEG's does, with and without alpha, with
// the JPEG block name some writers put before the TIFF header; Admit gets the upright sides.
TEST(WebpRead, ExifOrientationTurnsThePictureUpright) {
  const TBitmap picture = test::MakePicture(37, 70, 5);
  for (const bool alpha : {false, true})
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + (alpha ? ", alpha" : ""));
      const Bytes plain = Encode(picture, false, alpha);
      Bytes exif = ExifWithOrientation(orientation);
      if (orientation == 5)
        exif.insert(exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
      const Bytes file = WithChunks(plain, {}, exif, {});
      int admitWidth = 0, admitHeight = 0;
      const TLoaded loaded = Load(file, [&](int w, int h, int, std::uint64_t) {
        admitWidth = w;
        admitHeight = h;
        return true;
      });
      ASSERT_TRUE(loaded.Ok) << loaded.Report.Failure.Detail;
      TBitmap expected = Reference(plain);
      TurnUpright(expected, orientation);
      ExpectSamePixels(loaded.Bitmap, expected);
      EXPECT_EQ(admitWidth, expected.Width());
      EXPECT_EQ(admitHeight, expected.Height());
      EXPECT_EQ(loaded.Data.Orientation, orientation);
      EXPECT_EQ(loaded.Data.Exif, ExifWithOrientation(orientation));
    }
}

TEST(WebpRead, ProfileExifAndXmpChunksAreCarried) {
  const Bytes icc(3000, 7), exif = ExifWithOrientation(1);
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  const Bytes xmp(packet.begin(), packet.end());
  const TLoaded loaded =
      Load(WithChunks(Encode(test::MakePicture(20, 10), true, false), icc, exif, xmp));
  ASSERT_TRUE(loaded.Ok) << loaded.Report.Failure.Detail;
  EXPECT_EQ(loaded.Data.Icc, icc);
  EXPECT_EQ(loaded.Data.Exif, exif);
  EXPECT_EQ(loaded.Data.Xmp, xmp);
  EXPECT_EQ(loaded.Data.Orientation, 1);
}

// An animation gives its first frame where it lies on the canvas, white around it.
TEST(WebpRead, AnimationGivesItsFirstFrameOnTheCanvas) {
  const TBitmap first = test::MakePicture(30, 20, 8), second = test::MakePicture(50, 40, 9);
  const Bytes firstFile = Encode(first, true, true), secondFile = Encode(second, true, false);
  WebPMux* mux = WebPMuxNew();
  ASSERT_EQ(WebPMuxSetCanvasSize(mux, 50, 40), WEBP_MUX_OK);
  const WebPMuxAnimParams params{0xFF000000u, 0};
  ASSERT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
  for (const auto& [file, x, y] : {std::tuple{&firstFile, 12, 16}, {&secondFile, 0, 0}}) {
    WebPMuxFrameInfo frame{};
    frame.bitstream = {file->data(), file->size()};
    frame.x_offset = x;
    frame.y_offset = y;
    frame.duration = 100;
    frame.id = WEBP_CHUNK_ANMF;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_BLEND;
    ASSERT_EQ(WebPMuxPushFrame(mux, &frame, 1), WEBP_MUX_OK);
  }
  WebPData assembled;
  ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  const Bytes animation(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);

  const TLoaded loaded = Load(animation);
  ASSERT_TRUE(loaded.Ok) << loaded.Report.Failure.Detail;
  TBitmap expected = test::MakeUniform(50, 40, 255, 255, 255);
  const TBitmap frame = Reference(firstFile);
  for (int y = 0; y < 20; ++y)
    std::memcpy(expected.ScanLine(16 + y) + 12 * 3, frame.ScanLine(y), 30 * 3);
  ExpectSamePixels(loaded.Bitmap, expected);
}

// Damaged and hostile files fail with libwebp's words, never with a crash or a large allocation;
// a file cut in its picture data keeps the rows that were decoded.
TEST(WebpRead, DamagedAndHostileFilesFailCleanly) {
  const Bytes lossy = Encode(test::MakePicture(300, 200, 4, 90), false, false);
  const Bytes lossless = Encode(test::MakePicture(64, 64, 4), true, true);
  Bytes garbage = lossless;
  for (std::size_t i = 30; i < garbage.size(); ++i)
    garbage[i] = static_cast<std::uint8_t>(i * 7);
  // A VP8X header claiming a 16384 x 16384 canvas in front of a 64 x 64 picture.
  Bytes claims = WithChunks(lossless, Bytes(10, 1), {}, {});
  ASSERT_EQ(std::memcmp(claims.data() + 12, "VP8X", 4), 0);
  for (const int at : {24, 27})
    claims[at] = 0xFF, claims[at + 1] = 0x3F, claims[at + 2] = 0;
  const struct {
    const char* Name;
    Bytes File;
    TFailureKind Kind;
  } cases[] = {
      {"the RIFF header alone", Bytes(lossy.begin(), lossy.begin() + 12), TFailureKind::Damaged},
      {"cut in the frame header", Bytes(lossy.begin(), lossy.begin() + 25), TFailureKind::Damaged},
      {"garbage data", garbage, TFailureKind::Damaged},
      {"canvas larger than its picture", claims, TFailureKind::Damaged},
      {"not a WebP file", Bytes(100, 'x'), TFailureKind::NotPhoto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaded loaded = Load(c.File);
    EXPECT_FALSE(loaded.Ok);
    EXPECT_EQ(loaded.Report.Failure.Kind, c.Kind);
    EXPECT_FALSE(loaded.Report.Failure.Detail.empty());
    EXPECT_TRUE(loaded.Bitmap.Empty());
  }

  // Cut in its picture data: converted with a warning, the top rows as a whole file gives them.
  const TLoaded cut = Load(Bytes(lossy.begin(), lossy.begin() + lossy.size() * 2 / 3));
  ASSERT_TRUE(cut.Ok) << cut.Report.Failure.Detail;
  ASSERT_EQ(cut.Report.Warnings.size(), 1u);
  EXPECT_EQ(cut.Report.Warnings[0].Kind, TFailureKind::EndsEarly);
  const TBitmap whole = Reference(lossy);
  EXPECT_EQ(std::memcmp(cut.Bitmap.ScanLine(0), whole.ScanLine(0), 300 * 3), 0);
  EXPECT_EQ(cut.Bitmap.ScanLine(199)[0], 255);
}

TEST(WebpRead, AdmitRefusalAndStopFailBeforeDecoding) {
  const Bytes file =
      WithChunks(Encode(test::MakePicture(40, 30), true, false), {}, ExifWithOrientation(6), {});
  int calls = 0;
  std::uint64_t declared = 0;
  TLoaded refused = Load(file, [&](int w, int h, int bits, std::uint64_t readerBytes) {
    ++calls;
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(bits, 24);
    declared = readerBytes;
    return false;
  });
  EXPECT_FALSE(refused.Ok);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(refused.Report.Failure.Kind, TFailureKind::TooLarge);
  // A lossless picture is held whole as 32-bit pixels by the decoder.
  EXPECT_GE(declared, 40u * 30 * 4);

  RequestStop();
  TLoaded stopped = Load(file);
  ClearStop();
  EXPECT_FALSE(stopped.Ok);
  EXPECT_EQ(stopped.Report.Failure.Kind, TFailureKind::Stopped);
}

// libwebp's lossless decoder makes Huffman tables of up to 20 KB for every group of codes the
// stream's entropy image names, before it decodes a pixel: a stream of a few bytes can name
// hundreds. The reader reads the header that far and declares them; an honest file is not charged
// for groups it does not name.
TEST(WebpRead, LosslessHuffmanTablesAreDeclaredBeforeDecoding) {
  const auto declared = [](const Bytes& file) {
    std::uint64_t bytes = 0;
    Load(file, [&](int, int, int, std::uint64_t readerBytes) {
      bytes = readerBytes;
      return false;
    });
    return bytes;
  };
  // 24 x 16 pixels naming 178 groups in 98 bytes; 6401 x 3 pixels naming 258 groups.
  const Bytes manyGroups = {
      0x52, 0x49, 0x46, 0x46, 0x48, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50,
      0x38, 0x4C, 0x3B, 0x00, 0x00, 0x00, 0x2F, 0x17, 0xC0, 0x03, 0x10, 0x4D, 0x00, 0x44,
      0xD2, 0xFE, 0xD8, 0x4B, 0x44, 0xF4, 0x3F, 0xB5, 0x18, 0x8D, 0x8D, 0x8D, 0x8D, 0x8D,
      0x8D, 0x8D, 0x8D, 0x8D, 0x8D, 0x8D, 0x8D, 0x8D, 0x8D, 0x8D, 0x8D, 0x8D, 0x8D, 0xFC,
      0x22, 0x0C, 0x78, 0xFF, 0x63, 0x18, 0x0C, 0x68, 0xDA, 0x36, 0x52, 0x19, 0xFC, 0xF3,
      0x47, 0xFC, 0xE3, 0x8F, 0xB1, 0x90, 0x20, 0x85, 0x64, 0x15, 0x0B, 0xA6, 0xF8, 0x5A,
      0x58, 0x45, 0xCC, 0xCB, 0x16, 0x91, 0x88, 0x44, 0x8E, 0x9E, 0x2F, 0xDF, 0x09, 0x00,
  };
  const Bytes wideManyGroups = {
      0x52, 0x49, 0x46, 0x46, 0x1C, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38,
      0x4C, 0x0F, 0x00, 0x00, 0x00, 0x2F, 0x00, 0x99, 0x00, 0x10, 0x07, 0x10, 0xD1, 0xCD, 0xFE,
      0x07, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
      0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
      0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
      0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
      0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
      0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x22, 0xA2, 0xFF, 0x01, 0x00,
  };
  EXPECT_GE(declared(manyGroups), 178u * 2954 * 4);
  EXPECT_GE(declared(wideManyGroups), 258u * 2954 * 4);

  const TBitmap photo = test::MakePicture(300, 200, 4);
  const struct {
    const char* Name;
    Bytes File;
  } honest[] = {
      {"lossless", Encode(photo, true, false)},
      {"lossless with alpha", Encode(photo, true, true)},
      {"lossy with a compressed alpha plane", Encode(photo, false, true)},
      {"lossless in a VP8X file",
       WithChunks(Encode(photo, true, false), {}, ExifWithOrientation(1), {})},
  };
  for (const auto& c : honest) {
    SCOPED_TRACE(c.Name);
    // The picture, the frame and the decoder's pixels come to under a megabyte; as many groups
    // as 300 x 200 pixels may name would be 77 MB.
    EXPECT_LT(declared(c.File), 2u << 20);
  }
}

TEST(WebpRead, FileIsReadByNameAndItsBytesAreRecognised) {
  test::TTempDir dir;
  const Bytes file = Encode(test::MakePicture(16, 9), true, false);
  test::WriteFileBytes(dir / "photo.webp", file);
  TBitmap bitmap;
  TReadReport report;
  ASSERT_TRUE(LoadWebPFile(dir.U16() + u"/photo.webp", bitmap, {}, &report, nullptr));
  ExpectSamePixels(bitmap, Reference(file));
  EXPECT_FALSE(LoadWebPFile(dir.U16() + u"/missing.webp", bitmap, {}, &report, nullptr));
  EXPECT_EQ(report.Failure.Kind, TFailureKind::NotFound);

  EXPECT_TRUE(RecogniseWebP(file.data(), 12));
  EXPECT_FALSE(RecogniseWebP(file.data(), 11));
  const Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_FALSE(RecogniseWebP(wave.data(), wave.size()));
}

} // namespace
} // namespace quintaro
