// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the BMP reader: any bytes are read, never holding more memory than the reader
// declared before it took any, widened to 24 bits and written back; what was read must write,
// and what was written must read back as the same picture.
#include "formats/BmpFile.h"
#include "fuzz/FuzzLimits.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace quintaro;

namespace {

// A BMP file written to memory; empty when SaveBMP failed.
std::vector<std::uint8_t> SaveToMemory(const TBitmap& bitmap, bool& ok) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&buffer, &size);
  if (!file)
    std::abort();
  ok = SaveBMP(file, bitmap);
  std::fclose(file);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != 24 ||
      b.BitsPerPixel() != 24)
    return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.Width()) * 3) != 0)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBitmap bitmap;
  fuzz::TDeclared declared;
  fuzz::THeapPeak::Start();
  const bool read = LoadBMPFromMemory(data, size, bitmap, fuzz::LimitedAdmit(&declared));
  fuzz::CheckDeclared(declared, fuzz::THeapPeak::Stop(), "the BMP reader");
  if (!read)
    return 0;
  if (bitmap.Empty())
    return 0;

  TBitmap wide = bitmap;
  wide.ConvertTo24Bit();
  // Large pictures (a few bytes of run-length data may claim millions of pixels) are only read
  // and widened: writing them back finds nothing more and would slow the fuzzer tenfold.
  if (static_cast<std::uint64_t>(bitmap.Width()) * static_cast<unsigned>(bitmap.Height()) >
      (1u << 18))
    return 0;

  // As read (a run-length file goes back byte for byte), then widened.
  bool ok = false;
  const std::vector<std::uint8_t> asRead = SaveToMemory(bitmap, ok);
  if (!ok)
    std::abort();
  const std::vector<std::uint8_t> widened = SaveToMemory(wide, ok);
  if (!ok)
    std::abort();

  // Both files read back as the picture they were written from.
  for (const std::vector<std::uint8_t>* file : {&asRead, &widened}) {
    TBitmap again;
    if (!LoadBMPFromMemory(file->data(), file->size(), again, fuzz::LimitedAdmit()))
      std::abort();
    again.ConvertTo24Bit();
    if (!SamePixels(again, wide))
      std::abort();
  }
  return 0;
}
