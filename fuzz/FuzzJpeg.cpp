// Fuzz target of the JPEG reader: any bytes are decoded in colour and with the quantised
// palette, never holding more memory than the reader declared before it took any, and whatever
// decodes is widened to 24 bits.
#include "fuzz/FuzzLimits.h"
#include "platform/Jpeg.h"
#include <cstdint>
#include <cstdlib>

using namespace quintaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool quantize : {false, true}) {
    TBitmap bitmap;
    fuzz::TDeclared declared;
    fuzz::THeapPeak::Start();
    const bool read =
        LoadJPEGFromMemory(data, size, bitmap, quantize, fuzz::LimitedAdmit(&declared));
    fuzz::CheckDeclared(declared, fuzz::THeapPeak::Stop(), "the JPEG reader");
    if (!read)
      continue;
    // A decoded picture has pixels, and a palette for every index libjpeg may write.
    if (bitmap.Empty())
      std::abort();
    if (bitmap.BitsPerPixel() == 8 && bitmap.Palette.empty())
      std::abort();
    bitmap.ConvertTo24Bit();
  }
  return 0;
}
