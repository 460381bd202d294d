// SPDX-License-Identifier: GPL-3.0-or-later
// Seeds of the WebP and HEIF readers, made with libwebp's encoder and muxer and libheif's HEVC and
// AV1 encoders: every kind of picture each reader takes, small so that the fuzzer runs fast.
#include "fuzz/Seeds.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <libheif/heif.h>
#include <string>
#include <vector>
#include <webp/encode.h>
#include <webp/mux.h>

namespace quintaro::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Besides stream errors, an empty buffer also counts as failure, since WebP, Assemble and Heif
// return empty bytes when their library fails. The program then exits with status 1.
void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out || bytes.empty()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Red, green, blue, alpha samples of gradients and a pattern.
Bytes Rgba(int width, int height, unsigned seed) {
  // Four bytes per pixel, row after row. Red rises with x and green with y, blue mixes position
  // and seed, and alpha follows a fixed pattern. For width 24, red at x = 12 is 127.
  Bytes out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.insert(out.end(), {static_cast<std::uint8_t>(x * 255 / width),
                             static_cast<std::uint8_t>(y * 255 / height),
                             static_cast<std::uint8_t>((x * 7 + y * 13 + seed * 31) % 256),
                             static_cast<std::uint8_t>((x * 37 + y * 11) % 256)});
  return out;
}

// TIFF data whose first IFD holds only the orientation.
Bytes ExifWithOrientation(int orientation) {
  // The result is 26 bytes, and only one byte depends on orientation, so values above 255 keep
  // just their low byte.
  return {'I',
          'I',
          42,
          0,
          8,
          0,
          0,
          0,
          1,
          0,
          0x12,
          0x01,
          3,
          0,
          1,
          0,
          0,
          0,
          static_cast<std::uint8_t>(orientation),
          0,
          0,
          0,
          0,
          0,
          0,
          0};
}

Bytes WebP(int width, int height, bool lossless, bool alpha, unsigned seed) {
  Bytes rgba = Rgba(width, height, seed);
  // Without alpha, every fourth byte is set to 255, fully opaque.
  if (!alpha)
    for (std::size_t i = 3; i < rgba.size(); i += 4)
      rgba[i] = 255;
  std::uint8_t* out = nullptr;
  // Lossy encoding uses quality 75, and both calls read rows of width * 4 bytes. On failure size
  // is 0, which gives an empty result.
  const std::size_t size = lossless
                               ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                               : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 75, &out);
  Bytes file(out, out + size);
  // The library's buffer is copied and then released with WebPFree.
  WebPFree(out);
  return file;
}

// Takes ownership of mux and always deletes it, so the caller must not use mux afterwards. Returns
// empty bytes if assembly fails.
Bytes Assemble(WebPMux* mux) {
  WebPData assembled;
  Bytes out;
  if (WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
    out.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

// The heif_writer callback. user is the Bytes passed to heif_context_write, each block libheif
// hands over is appended in order, and it always reports success.
heif_error Append(heif_context*, const void* data, std::size_t size, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data),
              static_cast<const std::uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Filled by position in MakeHeifSeeds: Format, Alpha, Bits, Orientation, Exif, Primaries.
// Primaries 0 leaves the image without an nclx profile, and Exif adds both an EXIF and an XMP
// block.
struct THeifSeed {
  heif_compression_format Format = heif_compression_HEVC;
  bool Alpha = false;
  int Bits = 8;
  heif_orientation Orientation = heif_orientation_normal;
  bool Exif = false;
  int Primaries = 0;
};

Bytes Heif(int width, int height, const THeifSeed& s) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  Bytes file;
  // If no encoder exists for the format, the result is empty bytes, which Write then rejects.
  if (heif_context_get_encoder_for_format(context, s.Format, &encoder).code != heif_error_Ok) {
    heif_context_free(context);
    return file;
  }
  heif_encoder_set_lossy_quality(encoder, 50);
  if (s.Format == heif_compression_AV1)
    heif_encoder_set_parameter(encoder, "speed", "9");
  // Deep images use 16-bit little-endian RGB and ignore Alpha. Others use 3 or 4 interleaved 8-bit
  // channels.
  const bool deep = s.Bits > 8;
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB,
                    deep      ? heif_chroma_interleaved_RRGGBB_LE
                    : s.Alpha ? heif_chroma_interleaved_RGBA
                              : heif_chroma_interleaved_RGB,
                    &image);
  heif_image_add_plane(image, heif_channel_interleaved, width, height, s.Bits);
  int stride = 0;
  // Rows are stride bytes apart, which may be more than the packed row, so every index below
  // starts at y * stride.
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const Bytes rgba = Rgba(width, height, 3);
  const int channels = s.Alpha ? 4 : 3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < (deep ? 3 : channels); ++c) {
        // Samples are read from the 4-byte RGBA buffer whatever the channel count.
        const unsigned v = rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c];
        if (deep) {
          // 8-bit values are scaled to 10 bits and stored low byte first: 255 gives 1023, bytes FF
          // 03, and 128 gives 513, bytes 01 02.
          const unsigned w = v * 1023 / 255;
          plane[y * stride + (x * 3 + c) * 2] = static_cast<std::uint8_t>(w);
          plane[y * stride + (x * 3 + c) * 2 + 1] = static_cast<std::uint8_t>(w >> 8);
        } else {
          plane[y * stride + x * channels + c] = static_cast<std::uint8_t>(v);
        }
      }
  if (s.Primaries) {
    // Only the primaries are set; every other field keeps what heif_nclx_color_profile_alloc gave
    // it.
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(s.Primaries));
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
  }
  heif_encoding_options* options = heif_encoding_options_alloc();
  // Orientation goes into the encoding options, while the pixels stay unturned.
  options->image_orientation = s.Orientation;
  heif_image_handle* handle = nullptr;
  if (heif_context_encode_image(context, image, encoder, options, &handle).code == heif_error_Ok) {
    if (s.Exif) {
      // The EXIF block is "Exif" and two zero bytes followed by the TIFF data. It always says
      // orientation 6, whatever s.Orientation is.
      Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
      const Bytes tiff = ExifWithOrientation(6);
      exif.insert(exif.end(), tiff.begin(), tiff.end());
      heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size()));
      const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
      heif_context_add_XMP_metadata(context, handle, xmp.data(), static_cast<int>(xmp.size()));
    }
    // Metadata is added before the write so that it is part of the file. handle is released only
    // on this path, the only one where it was set.
    heif_writer writer{1, Append};
    if (heif_context_write(context, &writer, &file).code != heif_error_Ok)
      file.clear();
    heif_image_handle_release(handle);
  }
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return file;
}

} // namespace

void MakeWebpSeeds(const std::filesystem::path& dir) {
  // Fixed names with a leading number; seeds 1 to 5 give each file different colours.
  Write(dir / "0-lossy.webp", WebP(24, 16, false, false, 1));
  Write(dir / "1-lossless.webp", WebP(24, 16, true, false, 2));
  Write(dir / "2-lossy-alpha.webp", WebP(17, 9, false, true, 3));
  Write(dir / "3-lossless-alpha.webp", WebP(17, 9, true, true, 4));
  Write(dir / "4-one-pixel.webp", WebP(1, 1, true, false, 5));

  // Profile, EXIF with orientation 6 and XMP chunks around a lossy picture with alpha.
  const Bytes plain = WebP(20, 12, false, true, 6);
  WebPMux* mux = WebPMuxNew();
  const WebPData image{plain.data(), plain.size()};
  // With copy_data 1, the mux keeps its own copy of each chunk and frame it is given.
  WebPMuxSetImage(mux, &image, 1);
  // A 200-byte profile chunk whose content is only the byte 9.
  const Bytes icc(200, 9), exif = ExifWithOrientation(6);
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const WebPData iccData{icc.data(), icc.size()}, exifData{exif.data(), exif.size()},
      xmpData{reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()};
  WebPMuxSetChunk(mux, "ICCP", &iccData, 1);
  WebPMuxSetChunk(mux, "EXIF", &exifData, 1);
  WebPMuxSetChunk(mux, "XMP ", &xmpData, 1);
  Write(dir / "5-chunks.webp", Assemble(mux));

  // An animation of two frames, the first smaller than the canvas.
  mux = WebPMuxNew();
  WebPMuxSetCanvasSize(mux, 24, 16);
  // Background colour 0 and loop count 0.
  const WebPMuxAnimParams params{0, 0};
  WebPMuxSetAnimationParams(mux, &params);
  const Bytes first = WebP(10, 8, true, true, 7), second = WebP(24, 16, false, false, 8);
  // The 10 by 8 first frame sits at (4, 4) inside the 24 by 16 canvas and reaches to (14, 12). The
  // second frame covers the canvas from (0, 0). Both offsets are even.
  const int offsets[2] = {4, 0};
  int i = 0;
  for (const Bytes* frame : {&first, &second}) {
    WebPMuxFrameInfo info{};
    info.bitstream = {frame->data(), frame->size()};
    info.x_offset = info.y_offset = offsets[i++];
    info.duration = 50;
    info.id = WEBP_CHUNK_ANMF;
    info.blend_method = WEBP_MUX_BLEND;
    WebPMuxPushFrame(mux, &info, 1);
  }
  Write(dir / "6-animation.webp", Assemble(mux));
}

void MakeHeifSeeds(const std::filesystem::path& dir) {
  const struct {
    const char* Name;
    THeifSeed Seed;
  } seeds[] = {
      {"0-plain.heic", {}},
      {"1-plain.avif", {heif_compression_AV1}},
      {"2-alpha.heic", {heif_compression_HEVC, true}},
      {"3-10-bits.heic", {heif_compression_HEVC, false, 10}},
      {"4-turned-exif.heic",
       {heif_compression_HEVC, false, 8, heif_orientation_rotate_90_cw, true}},
      {"5-p3.avif",
       {heif_compression_AV1, false, 8, heif_orientation_flip_horizontally, false, 12}},
  };
  // Every seed is 16 by 16. A seed whose encoder is missing stops the program through Write.
  for (const auto& s : seeds)
    Write(dir / s.Name, Heif(16, 16, s.Seed));
}

} // namespace quintaro::fuzz
