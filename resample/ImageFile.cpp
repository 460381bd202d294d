// The conversion of one image file: read, resample to the size asked for, write through a
// temporary file.
#include "resample/ImageFile.h"
#include "platform/Files.h"
#include "platform/Jpeg.h"
#include "platform/Memory.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "resample/Lanczos3.h"
#include "resample/Lanczos3Fast.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"
#include <cmath>
#include <sys/stat.h>

namespace quintaro {

namespace {

// Sizes are added up in long double: a requested size near 2^31 squared must not wrap around.
long double BitmapBytes(long double width, long double height, int bitsPerPixel) {
  return std::ceil(width * bitsPerPixel / 32) * 4 * height;
}

bool HasExtension(const std::u16string& fileName, const char16_t* ext) {
  return UpperText(ExtractFileExt(fileName)) == ext;
}

// True when Dest is a file of Source's own directory, other than Source, whose name differs from
// Source's only in capitals (photo.JPG beside photo.jpg). Where capitals count, that is a photo of
// its own, and converting Source in place would replace it.
bool ReplacesAnotherPhoto(const std::u16string& sourceFile, const std::u16string& destFile) {
  if (sourceFile == destFile ||
      UpperText(ExtractFileName(sourceFile)) != UpperText(ExtractFileName(destFile)))
    return false;
  auto status = [](const std::u16string& name, struct stat& info) {
    const std::string path = ToUtf8(name.empty() ? u"." : name);
    return stat(path.c_str(), &info) == 0;
  };
  struct stat source {
  }, dest{}, sourceDir{}, destDir{};
  if (!status(destFile, dest) || !status(sourceFile, source))
    return false;
  if (source.st_dev == dest.st_dev && source.st_ino == dest.st_ino)
    return false; // the same file
  return status(ExtractFilePath(sourceFile), sourceDir) &&
         status(ExtractFilePath(destFile), destDir) && sourceDir.st_dev == destDir.st_dev &&
         sourceDir.st_ino == destDir.st_ino;
}

} // namespace

void TargetSize(int width, int height, std::int32_t size, int& targetWidth, int& targetHeight) {
  // The quotient first, then the product, in extended precision; halves go to the even side.
  auto shorter = [size](int side, int longer) {
    const long double value = static_cast<long double>(side) / longer * size;
    const long double rounded = std::nearbyint(value);
    // A side that rounds to 0 would be no picture at all: it becomes 1.
    return rounded < 1 ? 1 : static_cast<int>(rounded);
  };
  if (width == height) {
    targetWidth = targetHeight = size;
  } else if (width > height) {
    targetWidth = size;
    targetHeight = shorter(height, width);
  } else {
    targetWidth = shorter(width, height);
    targetHeight = size;
  }
}

bool ResampleImageFile(HWND window, const std::u16string& sourceFile,
                       const std::u16string& destFile, std::int32_t size, std::uint8_t quality) {
  if (sourceFile.empty() || !FileExists(sourceFile) || size <= 0)
    return false;
  try {
    if (ReplacesAnotherPhoto(sourceFile, destFile))
      return false;
    PostResampleStatus(window, 0, StageReading);

    const bool readBMP = HasExtension(sourceFile, u".BMP");
    const bool readJPEG = HasExtension(sourceFile, u".JPG");
    const bool writeBMP = HasExtension(destFile, u".BMP");
    const bool writeJPEG = HasExtension(destFile, u".JPG");

    // Every buffer the conversion will hold is added up as soon as the header gives the
    // picture's size, and the file is refused when the sum exceeds the budget.
    auto admit = [&](int width, int height, int bitsPerPixel, std::uint64_t readerBytes) {
      if (width <= 0 || height <= 0)
        return true;
      int tw = 0, th = 0;
      TargetSize(width, height, size, tw, th);
      const bool copy = tw == width && th == height;
      long double need =
          static_cast<long double>(readerBytes) + BitmapBytes(width, height, bitsPerPixel);
      if (copy) {
        // The encoder widens a copy of the picture.
        if (writeJPEG && bitsPerPixel != 24)
          need += BitmapBytes(width, height, bitsPerPixel) + BitmapBytes(width, height, 24);
      } else {
        if (bitsPerPixel != 24)
          need += BitmapBytes(width, height, 24);
        // The resampler's own memory (intermediate picture, bands, weight lists) and the target.
        need += FastResampleBytes(width, height, tw, th) + BitmapBytes(tw, th, 24);
      }
      if (writeJPEG)
        need += static_cast<long double>(JPEGEncoderBytes(tw));
      return need <= static_cast<long double>(MemoryBudget());
    };

    TBitmap source;
    bool read = false;
    if (readBMP)
      read = LoadBMPFile(sourceFile, source, admit);
    else if (readJPEG)
      read = LoadJPEGFile(sourceFile, source, QuantizeAllJPEG(), admit);
    // A source that yields no picture writes nothing.
    if (!read || source.Empty())
      return false;

    PostResampleStatus(window, 100, StageReading);
    PostResampleStatus(window, 0, StageProcessing);

    int tw = 0, th = 0;
    TargetSize(source.Width(), source.Height(), size, tw, th);
    TBitmap target;
    if (tw == source.Width() && th == source.Height()) {
      // The picture already has its size: it is written as read, with its depth.
      target = std::move(source);
    } else {
      target.SetSize(tw, th, 24);
      if (!Lanczos3Resample(window, source, target))
        return false;
    }
    source.Clear();

    PostResampleStatus(window, 100, StageProcessing);
    PostResampleStatus(window, 0, StageWriting);

    if (!writeBMP && !writeJPEG)
      return false;
    TSafeFile out(destFile);
    if (!out.IsOpen())
      return false;
    const bool written =
        writeBMP ? SaveBMP(out.File(), target) : SaveJPEG(out.File(), target, quality);
    if (!written || !out.Commit())
      return false;
    target.Clear();

    PostResampleStatus(window, 100, StageWriting);
    return true;
  } catch (...) {
    return false;
  }
}

} // namespace quintaro
