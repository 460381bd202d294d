// SPDX-License-Identifier: GPL-3.0-or-later
// Writes PNG files in memory through libpng itself, for the tests: any colour type, depth and
// interlacing, with the chunks a photo may carry.
#pragma once
#include <cstdint>
#include <cstring>
#include <png.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace quintaro::test {

// One test picture. The defaults give a 5 x 4, 8-bit RGB image with no samples, so Samples must
// hold Width * Height * Channels() values before MakePng writes rows, unless HeaderOnly is set.
struct TPngPlan {
  int Width = 5, Height = 4;
  int ColorType = PNG_COLOR_TYPE_RGB;
  int BitDepth = 8;
  bool Interlaced = false;
  // Samples row by row, Channels() per pixel, each below 2^BitDepth (palette: indices).
  std::vector<std::uint16_t> Samples;
  std::vector<png_color> Palette;
  std::vector<png_byte> PaletteAlpha; // tRNS of a palette
  // A value of -1 writes no grey tRNS chunk; any value of 0 or more is written as the transparent
  // grey sample.
  int TransparentGrey = -1;           // tRNS of a grey picture
  std::vector<std::uint8_t> Icc, Exif;
  std::string Xmp;
  // When set, the XMP text is handed to libpng only after the rows, so png_write_end writes it
  // after the image data.
  bool XmpAfterImage = false;
  bool HeaderOnly = false; // stop after IHDR and the chunks before the image

  // Any colour type other than grey, palette, grey-alpha or RGB counts four samples, which covers
  // RGBA.
  int Channels() const {
    switch (ColorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
    }
  }
};

inline std::vector<std::uint8_t> MakePng(const TPngPlan& s) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here; the write struct is freed and the error is thrown
  // as an exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the test picture");
  }
  // Each chunk libpng emits is appended to out; the flush callback does nothing because the bytes
  // already sit in memory.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + size);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, s.Width, s.Height, s.BitDepth, s.ColorType,
               s.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.Palette.empty())
    png_set_PLTE(png, info, s.Palette.data(), static_cast<int>(s.Palette.size()));
  if (!s.PaletteAlpha.empty())
    png_set_tRNS(png, info, s.PaletteAlpha.data(), static_cast<int>(s.PaletteAlpha.size()),
                 nullptr);
  if (s.TransparentGrey >= 0) {
    png_color_16 grey{};
    grey.gray = static_cast<png_uint_16>(s.TransparentGrey);
    png_set_tRNS(png, info, nullptr, 0, &grey);
  }
  if (!s.Icc.empty())
    png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, s.Icc.data(),
                 static_cast<png_uint_32>(s.Icc.size()));
  if (!s.Exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(s.Exif.size()),
                   const_cast<png_bytep>(s.Exif.data()));
  // The XMP text is built once, so it can be set either before png_write_info or after
  // png_write_image.
  png_text text{};
  text.compression = PNG_ITXT_COMPRESSION_NONE;
  text.key = const_cast<char*>("XML:com.adobe.xmp");
  text.text = const_cast<char*>(s.Xmp.c_str());
  text.itxt_length = s.Xmp.size();
  if (!s.Xmp.empty() && !s.XmpAfterImage)
    png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  // At this point out holds the signature, IHDR and the chunks set above, with no image data.
  if (s.HeaderOnly) {
    png_destroy_write_struct(&png, &info);
    return out;
  }
  const int bytesPerSample = s.BitDepth == 16 ? 2 : 1;
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<std::vector<png_byte>> rows(s.Height, std::vector<png_byte>(rowBytes));
  const int channels = s.Channels();
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width * channels; ++x) {
      const std::uint16_t v = s.Samples[static_cast<std::size_t>(y) * s.Width * channels + x];
      // Rows start zeroed, so OR-ing is enough; small depths fill each byte from its high bits: at
      // 2 bits, sample x = 5 starts at bit 10, goes to byte 1 and is shifted left by 8 - 2 - 2 =
      // 4.
      if (s.BitDepth < 8) {
        const int bit = x * s.BitDepth;
        rows[y][bit / 8] |= static_cast<png_byte>(v << (8 - s.BitDepth - bit % 8));
      } else if (bytesPerSample == 2) {
        rows[y][2 * x] = static_cast<png_byte>(v >> 8);
        rows[y][2 * x + 1] = static_cast<png_byte>(v & 0xFF);
      } else {
        rows[y][x] = static_cast<png_byte>(v);
      }
    }
  std::vector<png_bytep> pointers;
  for (auto& row : rows)
    pointers.push_back(row.data());
  // png_write_image takes care of the Adam7 passes itself when interlacing is set.
  png_write_image(png, pointers.data());
  if (!s.Xmp.empty() && s.XmpAfterImage)
    png_set_text(png, info, &text, 1);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

} // namespace quintaro::test
