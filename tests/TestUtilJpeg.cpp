// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper that needs the JPEG encoder, apart so that other tests link without it.
#include "formats/Jpeg.h"
#include "tests/TestUtil.h"
#include <gtest/gtest.h>

namespace quintaro::test {

void SaveJPEGFile(const std::string& path, const TBitmap& bitmap, int quality) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(SaveJPEG(f, bitmap, quality));
  ASSERT_EQ(std::fclose(f), 0);
}

} // namespace quintaro::test
