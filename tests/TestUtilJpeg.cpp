// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers that need libjpeg, apart so that other tests link without it.
#include "formats/Jpeg.h"
#include "tests/TestUtil.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <jpeglib.h>

namespace quintaro::test {

// Writes JPEG data for tests through libjpeg. SaveJPEGFile sends a bitmap through the program's
// own SaveJPEG into a file. MakeJpeg drives libjpeg's compressor directly into memory, so a test
// can choose the colour space, sample count, settings and markers itself. The order of libjpeg
// calls in MakeJpeg matters: defaults, then the caller's settings, then quality, start, markers,
// rows and finish.
void SaveJPEGFile(const std::string& path, const TBitmap& bitmap, int quality) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(SaveJPEG(f, bitmap, quality));
  ASSERT_EQ(std::fclose(f), 0);
}

std::vector<std::uint8_t> MakeJpeg(int width, int height, int components, int inputSpace,
                                   int quality,
                                   const std::function<void(jpeg_compress_struct&)>& configure,
                                   const std::function<void(jpeg_compress_struct&)>& markers,
                                   const std::function<void(int y, std::uint8_t* out)>& row) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = static_cast<J_COLOR_SPACE>(inputSpace);
  // jpeg_set_defaults reads in_color_space, so it must be set before this call.
  jpeg_set_defaults(&cinfo);
  if (configure)
    configure(cinfo);
  // Quality is applied after configure, so its tables replace any that configure set.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg accepts extra markers only after jpeg_start_compress and before the first scanline.
  if (markers)
    markers(cinfo);
  // One row buffer of width * components bytes is refilled by row for each line.
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width) * components);
  for (int y = 0; y < height; ++y) {
    row(y, samples.data());
    JSAMPROW rows[1] = {samples.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest allocated the buffer with malloc; the bytes are copied out before it is freed.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

} // namespace quintaro::test
