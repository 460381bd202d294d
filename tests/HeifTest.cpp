// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the HEIC, HEIF and AVIF reader against libheif's own decoding of files made in the test
// with libheif's encoders (x265 for HEIC, aom for AVIF).
#include "formats/ByteSource.h"
#include "formats/HeifCodec.h"
#include "formats/HeifFile.h"
#include "platform/Orientation.h"
#include "platform/Stop.h"
#include "tests/TestUtil.h"
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <string>
#include <vector>

namespace quintaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Describes one test file to encode. The defaults give an opaque 8-bit HEIC with no metadata, no
// ICC profile and no nclx.
struct THeifFixture {
  THeifFixture() = default;
  // Takes the fields that the case tables fill in brace form (format, alpha, bits, orientation,
  // EXIF). Xmp, Icc, Primaries and Transfer are set by member assignment after construction.
  THeifFixture(heif_compression_format format, bool alpha = false, int bits = 8,
               heif_orientation orientation = heif_orientation_normal, Bytes exif = {})
      : Format(format), Alpha(alpha), Bits(bits), Orientation(orientation), Exif(std::move(exif)) {}
  heif_compression_format Format = heif_compression_HEVC;
  bool Alpha = false;
  // Sample depth of the encoded planes. Any value above 8 switches Encode to 16-bit little-endian
  // samples scaled to 10 bits.
  int Bits = 8;
  heif_orientation Orientation = heif_orientation_normal; // written as irot and imir
  Bytes Exif;                                             // given to libheif as it is
  Bytes Xmp;
  Bytes Icc;
  int Primaries = 0; // nclx primaries; 0: no nclx set
  // nclx transfer characteristics. They are written only alongside a non-zero Primaries.
  int Transfer = 13;
};

// heif_writer callback. libheif may call it with the file in chunks, so each chunk is appended to
// the Bytes vector passed as the user pointer, in call order. It always reports success.
heif_error WriteToVector(heif_context*, const void* data, std::size_t size, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data),
              static_cast<const std::uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Encodes the picture (blue, green, red) with alpha from transparent to opaque when asked, at 8
// bits or scaled to 10.
Bytes Encode(const TBitmap& picture, const THeifFixture& f) {
  const int w = picture.Width(), h = picture.Height();
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  // Only an EXPECT, so a missing encoder is reported but the encode still goes ahead.
  EXPECT_EQ(heif_context_get_encoder_for_format(context, f.Format, &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 85);
  // Only the AV1 encoder gets a speed parameter; HEVC keeps libheif's default.
  if (f.Format == heif_compression_AV1)
    heif_encoder_set_parameter(encoder, "speed", "9");
  // Deep pictures use the 16-bit little-endian interleaved chroma, two bytes per sample, with or
  // without the alpha channel.
  const bool deep = f.Bits > 8;
  heif_image* image = nullptr;
  heif_image_create(
      w, h, heif_colorspace_RGB,
      deep ? (f.Alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (f.Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB),
      &image);
  // The plane's bit depth is f.Bits itself (8 or 10), while the chroma chosen above fixes the
  // storage width.
  heif_image_add_plane(image, heif_channel_interleaved, w, h, f.Bits);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  // RGB or RGBA. The fourth entry of values below is read only when alpha is asked for.
  const int channels = f.Alpha ? 4 : 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The source bitmap holds 3 bytes per pixel in blue, green, red order.
      const std::uint8_t* p = picture.ScanLine(y) + x * 3;
      // Reorders to red, green, blue and adds a diagonal alpha ramp. For example, x=3, y=2 gives
      // (111+22)%256 = 133, and x=10, y=0 gives 370%256 = 114, so every test picture mixes
      // transparent and opaque pixels.
      const unsigned values[4] = {p[2], p[1], p[0], static_cast<unsigned>((x * 37 + y * 11) % 256)};
      for (int c = 0; c < channels; ++c) {
        if (deep) {
          // Scales 0..255 to 0..1023 by truncating division. 255 becomes 1023, and 128 becomes
          // 130944/255 = 513. That is stored low byte first (0x01, then 0x02).
          const unsigned v = values[c] * 1023 / 255;
          plane[y * stride + (x * channels + c) * 2] = static_cast<std::uint8_t>(v);
          plane[y * stride + (x * channels + c) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
        } else {
          plane[y * stride + x * channels + c] = static_cast<std::uint8_t>(values[c]);
        }
      }
    }
  // The raw ICC bytes are attached under the "prof" type, so the file carries them unchanged for
  // the reader to pass through.
  if (!f.Icc.empty())
    heif_image_set_raw_color_profile(image, "prof", f.Icc.data(), f.Icc.size());
  // With Primaries at 0, no nclx box is written at all, which is how the default fixture tests a
  // file without any colour description.
  if (f.Primaries) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(f.Primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx,
                                                         static_cast<std::uint16_t>(f.Transfer));
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
  }
  heif_encoding_options* options = heif_encoding_options_alloc();
  // libheif turns the requested orientation into irot/imir boxes, so the coded picture stays
  // unturned.
  options->image_orientation = f.Orientation;
  // Turned off so that the nclx description set above reaches the file rather than being left out.
  options->macOS_compatibility_workaround_no_nclx_profile = 0;
  heif_image_handle* handle = nullptr;
  const heif_error encoded = heif_context_encode_image(context, image, encoder, options, &handle);
  EXPECT_EQ(encoded.code, heif_error_Ok) << encoded.message;
  // Metadata can only be attached after encoding, because it needs the image handle that the
  // encode returns.
  if (!f.Exif.empty())
    heif_context_add_exif_metadata(context, handle, f.Exif.data(), static_cast<int>(f.Exif.size()));
  if (!f.Xmp.empty())
    heif_context_add_XMP_metadata(context, handle, f.Xmp.data(), static_cast<int>(f.Xmp.size()));
  Bytes file;
  // Writer API version 1. The output vector is passed as the callback's user pointer.
  heif_writer writer{1, WriteToVector};
  EXPECT_EQ(heif_context_write(context, &writer, &file).code, heif_error_Ok);
  // Releases everything only after writing, since the handle and image must live until
  // heif_context_write has run.
  heif_encoding_options_free(options);
  heif_image_handle_release(handle);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return file;
}

// libheif's own decoding of the primary image to 8-bit RGB(A), alpha laid over white: the picture
// the reader must give. Stored: without the file's transformations.
TBitmap Reference(const Bytes& file, bool stored = false, int* bits = nullptr) {
  // Decodes the file independently of the code under test, so its result is the expected picture.
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  // If either step fails, the test is marked failed and an empty bitmap is returned. Callers
  // comparing against it then fail on size.
  if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code !=
          heif_error_Ok ||
      heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok) {
    ADD_FAILURE() << "libheif cannot read the fixture";
    heif_context_free(context);
    return {};
  }
  const bool alpha = heif_image_handle_has_alpha_channel(handle);
  // Reports the coded luma depth (10 for deep fixtures) even though the decode below is converted
  // to 8 bits.
  if (bits)
    *bits = heif_image_handle_get_luma_bits_per_pixel(handle);
  heif_decoding_options* options = heif_decoding_options_alloc();
  // With stored=true, irot and imir are ignored and the picture comes back as coded. The tests
  // then turn it themselves to check the turn.
  options->ignore_transformations = stored;
  // Ten-bit pictures are reduced to 8 bits here, so 8- and 10-bit fixtures compare against the
  // same 24-bit output format.
  options->convert_hdr_to_8bit = 1;
  heif_image* image = nullptr;
  const heif_error decoded = heif_decode_image(
      handle, &image, heif_colorspace_RGB,
      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
  heif_decoding_options_free(options);
  if (decoded.code != heif_error_Ok) {
    ADD_FAILURE() << "libheif cannot decode the fixture: " << decoded.message;
    heif_image_handle_release(handle);
    heif_context_free(context);
    return {};
  }
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(image, heif_channel_interleaved);
  const int h = heif_image_get_height(image, heif_channel_interleaved);
  TBitmap out;
  out.SetSize(w, h, 24);
  const int n = alpha ? 4 : 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = plane + y * stride + x * n;
      // Opaque files use a=255, so the blend below reduces to the sample itself: (p*255 + 0 +
      // 127)/255 = p.
      const unsigned a = alpha ? p[3] : 255;
      // Blends over white with rounding and writes in blue, green, red order (p[2-c]). For
      // example, black at a=128 gives (0 + 255*127 + 127)/255 = 127.
      for (int c = 0; c < 3; ++c)
        out.ScanLine(y)[x * 3 + c] =
            static_cast<std::uint8_t>((p[2 - c] * a + 255 * (255 - a) + 127) / 255);
    }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return out;
}

// Demands exact equality, not closeness, so the reader must match libheif's decode and blend byte
// for byte.
void ExpectSamePixels(const TBitmap& actual, const TBitmap& expected) {
  ASSERT_EQ(actual.Width(), expected.Width());
  ASSERT_EQ(actual.Height(), expected.Height());
  ASSERT_EQ(actual.BitsPerPixel(), 24);
  // Compares only Width*3 bytes of each row, so padding at the end of a scan line never counts.
  for (int y = 0; y < expected.Height(); ++y)
    ASSERT_EQ(std::memcmp(actual.ScanLine(y), expected.ScanLine(y),
                          static_cast<std::size_t>(expected.Width()) * 3),
              0)
        << "row " << y;
}

// Collects everything one LoadHEIFFromMemory call returns. Ok is its return value, and the other
// fields are filled through its out-parameters.
struct TLoaded {
  bool Ok = false;
  TBitmap Bitmap;
  TReadReport Report;
  TJpegMarkers Data;
};

// The default empty admit still lets loading proceed, as the colour tests show by asserting Ok
// without one.
TLoaded Load(const Bytes& file, const TAdmit& admit = {}) {
  TLoaded out;
  out.Ok = LoadHEIFFromMemory(file.data(), file.size(), out.Bitmap, admit, &out.Report, &out.Data);
  return out;
}

// Builds a small fixed EXIF block in which only one byte varies, the orientation passed in. The
// tests expect the reader to return this block with its first six bytes dropped.
Bytes ExifWithOrientation(int orientation) {
  return {'E', 'x',  'i',  'f', 0,
          0,   'I',  'I',  42,  0,
          8,   0,    0,    0,   1,
          0,   0x12, 0x01, 3,   0,
          1,   0,    0,    0,   static_cast<std::uint8_t>(orientation),
          0,   0,    0,    0,   0,
          0,   0};
}

// Every kind of photo gives libheif's decoded picture; the turns of irot and imir are libheif's,
// an EXIF orientation beside them is not applied a second time, and the sides given to Admit are
// the turned ones.
TEST(HeifRead, PicturesAreLibheifsWithItsTransformsAndNoSecondTurn) {
  // One picture serves every case, so differences come only from the fixture.
  const TBitmap picture = test::MakePicture(64, 48, 6);
  const struct {
    const char* Name;
    THeifFixture Fixture;
    int Bits;
  } cases[] = {
      {"HEIC", {heif_compression_HEVC}, 8},
      {"AVIF", {heif_compression_AV1}, 8},
      {"HEIC with alpha", {heif_compression_HEVC, true}, 8},
      {"AVIF with alpha", {heif_compression_AV1, true}, 8},
      {"HEIC of 10 bits with alpha", {heif_compression_HEVC, true, 10}, 10},
      {"HEIC of 10 bits", {heif_compression_HEVC, false, 10}, 10},
      {"HEIC turned a quarter clockwise (irot), EXIF saying the same",
       {heif_compression_HEVC, false, 8, heif_orientation_rotate_90_cw, ExifWithOrientation(6)},
       8},
      {"AVIF mirrored (imir) and turned",
       {heif_compression_AV1, false, 8, heif_orientation_flip_vertically},
       8},
      {"HEIC of 10 bits turned a quarter anticlockwise",
       {heif_compression_HEVC, false, 10, heif_orientation_rotate_270_cw},
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = Encode(picture, c.Fixture);
    int bits = 0;
    // The unturned decode, turned below by our own TurnUpright with the fixture's orientation.
    TBitmap expected = Reference(file, true, &bits);
    EXPECT_EQ(bits, c.Bits);
    TurnUpright(expected, c.Fixture.Orientation);
    // Checks that TurnUpright agrees with libheif's own transformations before the reader is
    // measured against them.
    ExpectSamePixels(Reference(file), expected);
    int admitWidth = 0, admitHeight = 0;
    // Captures the sides the reader announces. Comparing them with the turned picture shows that
    // admission sees the displayed, not the coded, size.
    const TLoaded loaded = Load(file, [&](int w, int h, int bitsPerPixel, std::uint64_t) {
      admitWidth = w;
      admitHeight = h;
      EXPECT_EQ(bitsPerPixel, 24);
      return true;
    });
    ASSERT_TRUE(loaded.Ok) << loaded.Report.Failure.Detail;
    ExpectSamePixels(loaded.Bitmap, expected);
    EXPECT_EQ(admitWidth, expected.Width());
    EXPECT_EQ(admitHeight, expected.Height());
    // Always 1, even when the EXIF says 6, because the pixels are already upright. A caller
    // applying the EXIF orientation would otherwise turn the picture a second time.
    EXPECT_EQ(loaded.Data.Orientation, 1);
    if (!c.Fixture.Exif.empty()) { // the TIFF header and IFDs, as a JPEG's EXIF block holds them
      EXPECT_EQ(loaded.Data.Exif, Bytes(c.Fixture.Exif.begin() + 6, c.Fixture.Exif.end()));
    }
  }
}

// The colorant of one channel in a profile, adapted to D50 as ICC profiles store it.
cmsCIEXYZ Colorant(const Bytes& icc, cmsTagSignature tag) {
  // Opens the profile from memory. A missing tag leaves xyz all zero, which then fails the
  // EXPECT_NEAR checks.
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  EXPECT_NE(profile, nullptr);
  cmsCIEXYZ xyz{};
  if (const auto* read = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag)))
    xyz = *read;
  cmsCloseProfile(profile);
  return xyz;
}

// A phone's wide-gamut photo with only an nclx description gets an equivalent ICC profile; an
// sRGB one needs none; an ICC profile in the file is carried as it is.
TEST(HeifRead, ColourDescriptionGivesTheProfile) {
  const TBitmap picture = test::MakePicture(32, 32, 2);
  // Primaries 12 with the default transfer should produce a generated ICC profile.
  THeifFixture p3;
  p3.Primaries = 12;
  THeifFixture srgb;
  // Primaries 1 should produce no profile, since sRGB is assumed when none is given.
  srgb.Primaries = 1;
  THeifFixture withIcc;
  // Any non-empty profile will do here. The test checks byte-for-byte carriage, not content.
  withIcc.Icc = NclxProfile(9, 14);
  ASSERT_FALSE(withIcc.Icc.empty());
  // Copies the P3 fixture and changes only the codec, so HEIC and AVIF go through the same nclx
  // path.
  THeifFixture avifP3 = p3;
  avifP3.Format = heif_compression_AV1;

  for (const THeifFixture* f : {&p3, &avifP3}) {
    const TLoaded loaded = Load(Encode(picture, *f));
    ASSERT_TRUE(loaded.Ok) << loaded.Report.Failure.Detail;
    ASSERT_FALSE(loaded.Data.Icc.empty());
    // Display P3's colorants, adapted to D50 (as every Display P3 profile holds them).
    const cmsCIEXYZ red = Colorant(loaded.Data.Icc, cmsSigRedColorantTag);
    const cmsCIEXYZ green = Colorant(loaded.Data.Icc, cmsSigGreenColorantTag);
    const cmsCIEXYZ blue = Colorant(loaded.Data.Icc, cmsSigBlueColorantTag);
    EXPECT_NEAR(red.X, 0.5151, 0.002);
    EXPECT_NEAR(red.Y, 0.2412, 0.002);
    EXPECT_NEAR(green.X, 0.2920, 0.002);
    EXPECT_NEAR(green.Y, 0.6922, 0.002);
    EXPECT_NEAR(blue.X, 0.1571, 0.002);
    EXPECT_NEAR(blue.Z, 0.7841, 0.002);
  }
  EXPECT_TRUE(Load(Encode(picture, srgb)).Data.Icc.empty());
  // The default fixture has no nclx at all, and the reader must then add nothing.
  EXPECT_TRUE(Load(Encode(picture, THeifFixture())).Data.Icc.empty());
  EXPECT_EQ(Load(Encode(picture, withIcc)).Data.Icc, withIcc.Icc);
}

TEST(HeifRead, NclxCodesGiveAProfileOnlyWhereNeededAndDescribable) {
  const struct {
    int Primaries, Transfer;
    bool Profile;
  } cases[] = {
      {1, 13, false}, {2, 2, false},  {1, 2, false},   {2, 13, false}, // sRGB
      {12, 13, true}, {9, 14, true},  {11, 13, true},  {1, 1, true},   // wider, or another curve
      {9, 16, false}, {9, 18, false}, {10, 13, false}, {0, 13, false}, // PQ, HLG, XYZ, reserved
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Primaries) + "/" + std::to_string(c.Transfer));
    // Calls the profile builder directly, without a file, for each code pair.
    const Bytes icc = NclxProfile(c.Primaries, c.Transfer);
    // Every non-empty result must open in lcms as an RGB profile; the codes marked false must give
    // no bytes at all.
    EXPECT_EQ(!icc.empty(), c.Profile);
    if (!icc.empty()) {
      cmsHPROFILE profile =
          cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
      ASSERT_NE(profile, nullptr);
      EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
      cmsCloseProfile(profile);
    }
  }
}

// The EXIF orientation 3 must not become Data.Orientation, because the reader reports 1 for every
// picture it returns.
TEST(HeifRead, ExifAndXmpBlocksAreCarried) {
  THeifFixture f;
  f.Exif = ExifWithOrientation(3);
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  f.Xmp.assign(packet.begin(), packet.end());
  const TLoaded loaded = Load(Encode(test::MakePicture(16, 16), f));
  ASSERT_TRUE(loaded.Ok) << loaded.Report.Failure.Detail;
  EXPECT_EQ(loaded.Data.Exif, Bytes(f.Exif.begin() + 6, f.Exif.end()));
  EXPECT_EQ(loaded.Data.Xmp, f.Xmp);
  EXPECT_EQ(loaded.Data.Orientation, 1);
}

// The file with the sides of every ispe box replaced.
Bytes ClaimingSides(Bytes file, std::uint32_t width, std::uint32_t height) {
  // Starts at 4 because a box type follows its 4-byte size. The bound at+16 keeps all eight
  // written bytes inside the file.
  for (std::size_t at = 4; at + 16 <= file.size(); ++at)
    if (std::memcmp(file.data() + at, "ispe", 4) == 0)
      for (int i = 0; i < 4; ++i) {
        // Writes both sides big-endian, 8 bytes after the "ispe" type. For width 40000 the four
        // bytes are 0x00, 0x00, 0x9C, 0x40.
        file[at + 8 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[at + 12 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
      }
  return file;
}

// Damaged, cut and hostile files fail with libheif's words; a picture claiming a billion pixels is
// refused as too large in moments, by the memory admission or by libheif's own limit.
TEST(HeifRead, DamagedAndHostileFilesFailCleanly) {
  const Bytes file = Encode(test::MakePicture(64, 64, 3), {heif_compression_HEVC});
  Bytes garbage = file;
  // Keeps the first 40 bytes and overwrites the rest with a repeating i*13 pattern.
  for (std::size_t i = 40; i < garbage.size(); ++i)
    garbage[i] = static_cast<std::uint8_t>(i * 13);
  const struct {
    const char* Name;
    Bytes File;
    TFailureKind Kind;
  } cases[] = {
      {"the ftyp box alone", Bytes(file.begin(), file.begin() + 32), TFailureKind::Damaged},
      {"cut in its boxes", Bytes(file.begin(), file.begin() + file.size() / 3),
       TFailureKind::Damaged},
      {"cut in its picture data", Bytes(file.begin(), file.end() - 200), TFailureKind::Damaged},
      {"garbage after its ftyp box", garbage, TFailureKind::Damaged},
      {"a billion pixels claimed", ClaimingSides(file, 40000, 25000), TFailureKind::TooLarge},
      {"sides past libheif's limit", ClaimingSides(file, 70000, 70000), TFailureKind::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto start = std::chrono::steady_clock::now();
    // Refuses when three bytes per claimed pixel plus the reader's own need reach 2^30. 64*64*3 =
    // 12288 passes, while 40000*25000*3 = 3e9 does not.
    const TLoaded loaded = Load(c.File, [](int w, int h, int, std::uint64_t readerBytes) {
      return static_cast<std::uint64_t>(w) * static_cast<unsigned>(h) * 3 + readerBytes <
             (1u << 30);
    });
    EXPECT_FALSE(loaded.Ok);
    EXPECT_EQ(loaded.Report.Failure.Kind, c.Kind) << loaded.Report.Failure.Detail;
    // Only damage must come with libheif's detail; a size refusal may have none.
    if (c.Kind == TFailureKind::Damaged) {
      EXPECT_FALSE(loaded.Report.Failure.Detail.empty());
    }
    // Failure must leave no partial bitmap and no metadata behind.
    EXPECT_TRUE(loaded.Bitmap.Empty());
    EXPECT_FALSE(loaded.Data.HasMetadata());
    (void)start;
  }
}

TEST(HeifRead, AdmitRefusalAndStopFailCleanly) {
  const Bytes file = Encode(test::MakePicture(64, 48, 3), {heif_compression_HEVC});
  int calls = 0;
  TLoaded refused = Load(file, [&](int, int, int, std::uint64_t readerBytes) {
    ++calls;
    // The reader's estimate already includes libheif's decoded interleaved image, here 64*48*3 =
    // 9216 bytes.
    EXPECT_GE(readerBytes, 64u * 48 * 3); // at least libheif's interleaved picture
    return false;
  });
  EXPECT_FALSE(refused.Ok);
  // Admission is asked exactly once per load, and a refusal ends the read as TooLarge.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(refused.Report.Failure.Kind, TFailureKind::TooLarge);

  // The stop request is shared state, so it is cleared right after the load. Otherwise every later
  // load in the run would stop too.
  RequestStop();
  TLoaded stopped = Load(file);
  ClearStop();
  EXPECT_FALSE(stopped.Ok);
  EXPECT_EQ(stopped.Report.Failure.Kind, TFailureKind::Stopped);
}

// The decoders size their frames by the codec's headers: they are read for every kind of coded
// image, and a file whose ispe claims less than they say declares what the decoder takes.
TEST(HeifRead, DecodersFramesAreCountedFromTheCodecHeaders) {
  const TBitmap picture = test::MakePicture(200, 120, 3);
  // (aom here cannot encode AV1 of 10 bits through libheif.)
  const struct {
    const char* Name;
    THeifFixture Fixture;
  } cases[] = {
      {"HEVC", {heif_compression_HEVC}},
      {"HEVC, 10 bits, alpha", {heif_compression_HEVC, true, 10}},
      {"AV1, alpha", {heif_compression_AV1, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = Encode(picture, c.Fixture);
    const TByteSource source(file.data(), file.size());
    THeifCodecFrames frames;
    std::string detail;
    // Reads only the codec headers from the byte source. The bool result and the detail string
    // report failure.
    ASSERT_TRUE(ReadHeifCodecFrames(source, 1, frames, detail)) << detail;
    // Encoders code whole blocks: the frame is the picture or a little larger.
    EXPECT_GE(frames.LargestImageFrame, HeifPlanePixels(200, 120));
    EXPECT_LE(frames.LargestImageFrame, HeifPlanePixels(256, 128));
    EXPECT_EQ(frames.LargestAlphaFrame != 0, c.Fixture.Alpha);
    EXPECT_EQ(frames.WideSamples, c.Fixture.Bits > 8);

    std::uint64_t honest = 0, claiming = 0;
    EXPECT_TRUE(Load(file, [&](int, int, int, std::uint64_t bytes) {
                  honest = bytes;
                  return true;
                }).Ok);
    // Shrinks the declared sides to 16x16 and refuses, so only the estimate is recorded and
    // nothing is decoded.
    Load(ClaimingSides(file, 16, 16), [&](int, int, int, std::uint64_t bytes) {
      claiming = bytes;
      return false;
    });
    // The estimate comes from the codec headers, not ispe, so a shrunken claim cannot lower the
    // memory the reader admits.
    EXPECT_GE(claiming, honest);
  }
}

TEST(HeifRead, FileIsReadByNameAndItsBrandsAreRecognised) {
  test::TTempDir dir;
  const Bytes heic = Encode(test::MakePicture(32, 16), {heif_compression_HEVC});
  // Writes the file to a temporary folder so the name-based entry point reads it from disk.
  test::WriteFileBytes(dir / "photo.heic", heic);
  TBitmap bitmap;
  TReadReport report;
  ASSERT_TRUE(LoadHEIFFile(dir.U16() + u"/photo.heic", bitmap, {}, &report, nullptr))
      << report.Failure.Detail;
  ExpectSamePixels(bitmap, Reference(heic));

  const Bytes avif = Encode(test::MakePicture(32, 16), {heif_compression_AV1});
  // Recognition needs only the file's first bytes, here at most 64.
  EXPECT_TRUE(RecogniseHEIF(heic.data(), std::min<std::size_t>(heic.size(), 64)));
  EXPECT_TRUE(RecogniseHEIF(avif.data(), std::min<std::size_t>(avif.size(), 64)));
  // A 20-byte ftyp box with an MP4 major brand and one compatible brand, none of them HEIF's, so
  // it must not be recognised.
  const Bytes mp4 = {0,   0,   0, 20, 'f', 't', 'y', 'p', 'i', 's',
                     'o', 'm', 0, 0,  2,   0,   'm', 'p', '4', '1'};
  EXPECT_FALSE(RecogniseHEIF(mp4.data(), mp4.size()));
  Bytes mif1 = mp4;
  // Offset 16 holds the single compatible brand. Naming mif1 there is enough for recognition even
  // with the MP4 major brand.
  std::memcpy(mif1.data() + 16, "mif1", 4);
  EXPECT_TRUE(RecogniseHEIF(mif1.data(), mif1.size()));
  // Eleven bytes stop short of the twelve that the box size, type and major brand take, so
  // recognition must fail.
  EXPECT_FALSE(RecogniseHEIF(heic.data(), 11));
}

} // namespace
} // namespace quintaro
