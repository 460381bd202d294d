// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of WebP, HEIC and AVIF photos: each result is the exact Lanczos-3 of the picture
// its reader decodes, read by its bytes whatever its name, upright once, with its profile and an
// EXIF orientation of 1.
#include "formats/BmpFile.h"
#include "formats/HeifFile.h"
#include "formats/Jpeg.h"
#include "formats/PhotoFormat.h"
#include "formats/WebpFile.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "tests/TestUtil.h"
#include <cstring>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace quintaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// EXIF (with JPEG's block name) whose first IFD holds only orientation 6.
const Bytes Exif6 = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                     0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};

// Encodes the picture as a lossy WebP and attaches the EXIF block without its first six bytes, the
// "Exif\0\0" name that JPEG uses. The pixels are stored unturned, so only the EXIF orientation of
// 6 says how to turn them.
Bytes WebPWithExif6(const TBitmap& picture) {
  Bytes bgra;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const std::uint8_t* p = picture.ScanLine(y) + x * 3;
      // The bitmap's three bytes per pixel go in as B, G, R. Alpha is x * 4 kept to a byte, so it
      // wraps: x = 70 gives 280 - 256 = 24.
      bgra.insert(bgra.end(), {p[0], p[1], p[2], static_cast<std::uint8_t>(x * 4)});
    }
  std::uint8_t* out = nullptr;
  // The stride is width * 4 and the quality is 80. libwebp allocates out, and WebPFree releases it
  // after the mux has finished with it.
  const std::size_t size =
      WebPEncodeBGRA(bgra.data(), picture.Width(), picture.Height(), picture.Width() * 4, 80, &out);
  WebPMux* mux = WebPMuxNew();
  const WebPData image{out, size}, exif{Exif6.data() + 6, Exif6.size() - 6};
  // A copy_data of 1 makes the mux keep its own copies of the image and the EXIF. That is why out
  // and Exif6 can be freed without regard to it.
  WebPMuxSetImage(mux, &image, 1);
  WebPMuxSetChunk(mux, "EXIF", &exif, 1);
  WebPData assembled;
  WebPMuxAssemble(mux, &assembled);
  Bytes file(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(out);
  return file;
}

// heif_writer callback: heif_context_write passes the Bytes pointer as user, and each block is
// appended to it. It reports success every time.
heif_error Append(heif_context*, const void* data, std::size_t size, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data),
              static_cast<const std::uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A Display P3 photo turned a quarter clockwise by irot, its EXIF saying orientation 6 as well.
Bytes HeifTurnedP3(const TBitmap& picture, heif_compression_format format) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(context, format, &encoder);
  if (format == heif_compression_AV1)
    heif_encoder_set_parameter(encoder, "speed", "9");
  heif_image* image = nullptr;
  const int w = picture.Width(), h = picture.Height();
  heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        plane[y * stride + x * 3 + c] = picture.ScanLine(y)[x * 3 + 2 - c];
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  // Colour primaries code 12. The JPEG test below expects this back as the ICC bytes
  // NclxProfile(12, 13).
  heif_nclx_color_profile_set_color_primaries(nclx, 12);
  heif_image_set_nclx_color_profile(image, nclx);
  heif_nclx_color_profile_free(nclx);
  heif_encoding_options* options = heif_encoding_options_alloc();
  // irot turns the stored 96 x 64 picture a quarter clockwise. Because the EXIF also says 6, a
  // reader that applied both would turn it twice.
  options->image_orientation = heif_orientation_rotate_90_cw;
  options->macOS_compatibility_workaround_no_nclx_profile = 0;
  heif_image_handle* handle = nullptr;
  EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, &handle).code,
            heif_error_Ok);
  // Unlike the WebP chunk, all 32 bytes are passed here, six-byte name included.
  heif_context_add_exif_metadata(context, handle, Exif6.data(), static_cast<int>(Exif6.size()));
  Bytes file;
  heif_writer writer{1, Append};
  heif_context_write(context, &writer, &file);
  // Releases the libheif objects in the reverse order of their creation.
  heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return file;
}

TEST(ConvertWebpHeif, ResultsAreTheLanczos3OfTheDecodedPictureUprightOnce) {
  test::TTempDir dir;
  const TBitmap picture = test::MakePicture(96, 64, 11);
  const Bytes webp = WebPWithExif6(picture);
  const Bytes heic = HeifTurnedP3(picture, heif_compression_HEVC);
  const Bytes avif = HeifTurnedP3(picture, heif_compression_AV1);
  // The last case holds the HEIC bytes under a .jpg name and still loads with LoadHEIFFile. The
  // name must not decide how the file is read.
  const struct {
    const char* Name;
    const Bytes& File;
    TLoadPhoto Load;
  } cases[] = {
      {"photo.webp", webp, LoadWebPFile},
      {"photo.HEIC", heic, LoadHEIFFile},
      {"photo.avif", avif, LoadHEIFFile},
      {"heic-named.jpg", heic, LoadHEIFFile}, // read by its bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteFileBytes(dir / c.Name, c.File);
    TBitmap decoded;
    TJpegMarkers data;
    ASSERT_TRUE(c.Load(test::U16(dir / c.Name), decoded, {}, nullptr, &data));
    // Upright once: 64 x 96, whether the turn came from EXIF (WebP) or from irot (HEIF).
    ASSERT_EQ(decoded.Width(), 64);
    ASSERT_EQ(decoded.Height(), 96);
    TBitmap expected;
    // The reference is the Lanczos-3 of the decoded picture at 32 x 48, half of 64 x 96. That is
    // the size asserted for the converted result.
    expected.SetSize(32, 48, 24);
    ASSERT_TRUE(Lanczos3Resample(0, decoded, expected));

    const TConvertResult bmp =
        ConvertImageFile(0, test::U16(dir / c.Name), test::U16(dir / "result.BMP"), {48, 80});
    ASSERT_TRUE(bmp.Converted()) << bmp.Failure.Detail;
    TBitmap result;
    ASSERT_TRUE(LoadBMPFile(test::U16(dir / "result.BMP"), result));
    ASSERT_EQ(result.Width(), 32);
    ASSERT_EQ(result.Height(), 48);
    for (int y = 0; y < 48; ++y)
      ASSERT_EQ(std::memcmp(result.ScanLine(y), expected.ScanLine(y), 32 * 3), 0) << "row " << y;

    // The JPEG result: orientation 1 in its EXIF, the HEIF photos' P3 profile carried.
    const TConvertResult jpeg =
        ConvertImageFile(0, test::U16(dir / c.Name), test::U16(dir / "result.JPG"), {48, 80});
    ASSERT_TRUE(jpeg.Converted()) << jpeg.Failure.Detail;
    TBitmap written;
    TJpegMarkers markers;
    ASSERT_TRUE(LoadJPEGFile(test::U16(dir / "result.JPG"), written, false, {}, nullptr, &markers));
    EXPECT_EQ(written.Width(), 32);
    EXPECT_EQ(markers.Orientation, 1);
    // The WebP carries no profile, so its ICC must be empty. The HEIF files must carry the P3
    // profile built from their nclx data. The comparison is by content, so heic and avif differ
    // from webp.
    EXPECT_EQ(markers.Icc, c.File == webp ? Bytes{} : NclxProfile(12, 13));
  }
}

} // namespace
} // namespace quintaro
