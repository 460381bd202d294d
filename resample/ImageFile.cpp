// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of one image file: read, resample to the size asked for, write through a
// temporary file.
#include "resample/ImageFile.h"
#include "formats/BmpFile.h"
#include "formats/ColourProfile.h"
#include "formats/Jpeg.h"
#include "formats/Metadata.h"
#include "formats/PhotoFormat.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/Orientation.h"
#include "platform/SafeFile.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include "resample/Lanczos3.h"
#include "resample/Lanczos3Alpha.h"
#include "resample/Lanczos3Fast.h"
#include "resample/SizeLimit.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace quintaro {

namespace {

// Encodes Bitmap as Writer does into a file, but into Bytes: the same bytes, byte for byte.
bool SaveToMemory(const TPhotoWriter& writer, const TBitmap& bitmap, int quality,
                  const TJpegMarkers* data, std::vector<std::uint8_t>& bytes) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&buffer, &size);
  if (!memory)
    return false;
  const bool saved = writer.Save(memory, bitmap, quality, data);
  const bool closed = std::fclose(memory) == 0;
  if (saved && closed)
    bytes.assign(buffer, buffer + size);
  std::free(buffer);
  return saved && closed;
}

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

// Where the rows of a photo already at its size go as they come, top down: straight into its
// result's encoder.
struct TCopyRows {
  std::function<bool(int width, int height)> Begin; // opens the result and writes its head
  std::function<bool(const std::uint8_t* row)> Write;
};

// The rows of a photo as its reader decodes them, for a picture that comes upright row by row
// (orientations 1 to 4) and is not written with its alpha: resampled to 24 bits, or, when the
// photo already has its size and Copy is given, written as they come (top down, with all the
// camera data read before them). The processing stage of a resampled photo starts with the first
// row, so the messages are those of a photo read whole and then resampled, in the same order; a
// copied photo's come after its reading, as for one read whole.
class TStreamedPhoto final : public TRowSink {
public:
  using TResultSize = std::function<void(int width, int height, int& tw, int& th)>;
  TStreamedPhoto(HWND window, TResultSize resultSize, bool keepAlpha, const TReadReport& report,
                 TCopyRows* copy)
      : FWindow(window), FResultSize(std::move(resultSize)), FKeepAlpha(keepAlpha), FReport(report),
        FCopy(copy), FResampler(window) {}

  bool Takes(int width, int height, int bitsPerPixel, int orientation) override {
    if (FTaken || width < 1 || height < 1 || SwapsSides(orientation) ||
        (FKeepAlpha && bitsPerPixel == 32))
      return false;
    int tw = 0, th = 0;
    FResultSize(width, height, tw, th);
    FCopies = tw == width && th == height;
    // Written as read: as the rows come where they come from the top down with the camera data
    // already read, otherwise held whole.
    if (FCopies && (!FCopy || orientation == 3 || orientation == 4 || FReport.RowsFromTheBottom ||
                    FReport.DataAfterRows))
      return false;
    FTaken = true;
    FWidth = width;
    FHeight = height;
    FTargetWidth = tw;
    FTargetHeight = th;
    return true;
  }
  bool Begin() noexcept override {
    try {
      if (FCopies) {
        FRing.resize(static_cast<std::size_t>(MaxSinkRowsAhead + 1) * RowBytes());
        return FCopy->Begin(FWidth, FHeight);
      }
      PostResampleStatus(FWindow, 100, StageReading);
      PostResampleStatus(FWindow, 0, StageProcessing);
    } catch (...) {
      return false;
    }
    return FResampler.Begin(FWidth, FHeight, FTargetWidth, FTargetHeight);
  }
  std::uint8_t* Row(int y) noexcept override {
    if (!FCopies)
      return FResampler.Row(y);
    return FRing.data() + static_cast<std::size_t>(y % (MaxSinkRowsAhead + 1)) * RowBytes();
  }
  bool Put(int y) noexcept override {
    if (!FCopies)
      return FResampler.Put(y);
    if (y != FNext || StopRequested())
      return false;
    ++FNext;
    try {
      return FCopy->Write(Row(y));
    } catch (...) {
      return false;
    }
  }

  bool Taken() const { return FTaken; }
  // Taken and written as read: every row is in the result once the reader is through.
  bool Copies() const { return FTaken && FCopies; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // The vertical pass into Target, once the reader has put every row.
  bool Finish(TBitmap& target) { return FResampler.Finish(target); }
  // The bytes of the rows a copied photo holds.
  static long double CopyBytes(int width) {
    return static_cast<long double>(MaxSinkRowsAhead + 1) * 3 * width;
  }

private:
  std::size_t RowBytes() const { return 3 * static_cast<std::size_t>(FWidth); }
  HWND FWindow;
  TResultSize FResultSize;
  bool FKeepAlpha;
  const TReadReport& FReport;
  TCopyRows* FCopy;
  TRowResampler FResampler;
  bool FTaken = false, FCopies = false;
  int FWidth = 0, FHeight = 0, FTargetWidth = 0, FTargetHeight = 0;
  std::vector<std::uint8_t> FRing; // the rows of a copied photo, asked ahead of their turn
  int FNext = 0;                   // the row a copied photo puts next
};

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

bool IsJPEGName(const std::u16string& fileName) {
  const std::u16string ext = UpperText(ExtractFileExt(fileName));
  return ext == u".JPG" || ext == u".JPEG" || ext == u".JPE" || ext == u".JFIF";
}

TConvertResult ConvertImageFile(HWND window, const std::u16string& sourceFile,
                                const std::u16string& destFile, const TConvertOptions& options) {
  TConvertResult result;
  const auto fail = [&result](TFailureKind kind, std::string detail = {}) {
    SetFailure(&result.Failure, kind, std::move(detail));
    return result;
  };
  const std::int32_t size = options.Size;
  if (sourceFile.empty() || size <= 0)
    return fail(TFailureKind::NotFound);
  if (!FileExists(sourceFile))
    return fail(DirectoryExists(sourceFile) ? TFailureKind::NotRegularFile
                                            : TFailureKind::NotFound);
  try {
    if (ReplacesAnotherPhoto(sourceFile, destFile))
      return fail(TFailureKind::NameTaken);
    // The photo's time as it is before anything is written: in place, the result replaces it.
    struct stat sourceInfo {};
    const bool timeRead = !options.KeepDates || stat(ToUtf8(sourceFile).c_str(), &sourceInfo) == 0;
    const std::string timeError = timeRead ? std::string() : std::strerror(errno);
    PostResampleStatus(window, 0, StageReading);

    const bool readBMP = HasExtension(sourceFile, u".BMP");
    const TPhotoWriter* writer = options.Writer ? options.Writer : PhotoWriterForName(destFile);
    // Encoders other than BMP's take a 24-bit picture: they widen a copy of any other.
    const bool encodes24 = writer && writer->Format != TWriteFormat::BMP;
    const bool limited = options.MaxBytes > 0 && writer && WritesAtQuality(writer->Format);
    // A photo with alpha keeps it in a result that can hold it: its reader gives it as 32 bits
    // and the four-channel resampler takes it. A BMP's fourth byte is not read as alpha.
    const bool keepAlpha = writer && writer->KeepsAlpha && !readBMP;
    const auto resultSize = [&options, size](int width, int height, int& tw, int& th) {
      if (options.NoEnlarge && std::max(width, height) <= size) {
        tw = width;
        th = height;
      } else {
        TargetSize(width, height, size, tw, th);
      }
    };

    // The photo's orientation, profile and camera data, read with its header.
    TJpegMarkers markers;
    // What the result carries, as far as its format holds it: the profile when it describes the
    // result's RGB pixels (a CMYK photo's profile has been used to turn it into sRGB, a grey one
    // describes one channel), and the camera data unless asked not to, corrected for a result of
    // TW x TH.
    TJpegMarkers carried;
    const auto carry = [&](int tw, int th) {
      if (writer && writer->CarriesProfile && ProfileFitsRgbResult(markers.Icc))
        carried.Icc = markers.Icc;
      if (writer && writer->CarriesMetadata && !options.StripMetadata) {
        if (!writer->CarriesIptc) {
          markers.Iptc.clear();
          markers.Comment.clear();
        }
        if (markers.HasMetadata()) {
          for (TFailure& note : CorrectMetadata(markers, tw, th, carried))
            result.Warnings.push_back(std::move(note));
        }
      }
    };

    // The result, written through a temporary file beside it.
    std::optional<TSafeFile> out;
    const auto open = [&]() {
      out.emplace(destFile, sourceFile);
      if (!out->IsOpen())
        return false;
      if (options.KeepDates && timeRead)
        out->KeepModificationTime(sourceInfo.st_mtim);
      return true;
    };
    const auto writeFailure = [] { return std::string(std::strerror(errno ? errno : EIO)); };

    // A photo already at its size goes row by row into an encoder that takes rows, unless its
    // size is to be fitted by encoding it again.
    std::unique_ptr<TPhotoRowWriter> rowWriter;
    TFailure copyFailure;
    TCopyRows copyRows{
        [&](int width, int height) {
          carry(width, height);
          if (!open()) {
            copyFailure = out->Failure();
            return false;
          }
          rowWriter = writer->Rows();
          errno = 0;
          if (!rowWriter->Begin(out->File(), width, height, options.Quality, &carried)) {
            copyFailure = {TFailureKind::CannotWrite, writeFailure()};
            return false;
          }
          return true;
        },
        [&](const std::uint8_t* row) {
          errno = 0;
          if (rowWriter->Write(row))
            return true;
          copyFailure = {TFailureKind::CannotWrite, writeFailure()};
          return false;
        }};
    const bool copyRowsOut = writer && writer->Rows && !limited;

    // A reader that can hand its rows as it decodes them gives them to the resampler (or to the
    // encoder), and the picture is never held whole.
    TReadReport read;
    TStreamedPhoto streamed(window, resultSize, keepAlpha, read, copyRowsOut ? &copyRows : nullptr);

    // Every buffer the conversion will hold is added up as soon as the header gives the
    // picture's size, and the file is refused when the sum exceeds the budget. The size given is
    // the upright one: the readers turn the picture as they decode it, in what they count as
    // their own bytes.
    auto admit = [&](int width, int height, int bitsPerPixel, std::uint64_t readerBytes) {
      if (width <= 0 || height <= 0)
        return true;
      int tw = 0, th = 0;
      resultSize(width, height, tw, th);
      const bool copy = tw == width && th == height;
      long double need = static_cast<long double>(readerBytes);
      // Streamed, no picture is held: a band of rows at a time goes into a window of the
      // intermediate picture, and the result's rows come out of it, or, written as read, a few
      // rows go to the encoder. Otherwise the picture is held whole.
      if (!streamed.Taken())
        need += BitmapBytes(width, height, bitsPerPixel);
      if (streamed.Copies()) {
        need += TStreamedPhoto::CopyBytes(width);
      } else if (streamed.Taken()) {
        need += RowResampleBytes(width, height, tw, th) + BitmapBytes(tw, th, 24);
      } else if (keepAlpha && bitsPerPixel == 32) {
        // Written as read, or resampled with its alpha into a 32-bit target.
        if (!copy)
          need += AlphaResampleBytes(width, height, tw, th) + BitmapBytes(tw, th, 32);
      } else if (copy) {
        // The encoder widens a copy of the picture.
        if (encodes24 && bitsPerPixel != 24)
          need += BitmapBytes(width, height, bitsPerPixel) + BitmapBytes(width, height, 24);
      } else {
        if (bitsPerPixel != 24)
          need += BitmapBytes(width, height, 24);
        // The resampler's own memory (intermediate picture, bands, weight lists) and the target.
        need += FastResampleBytes(width, height, tw, th) + BitmapBytes(tw, th, 24);
      }
      if (writer)
        need += static_cast<long double>(writer->EncoderBytes(tw, th));
      // Under a size limit two encoded results are held at once (the ends of the search), each
      // smaller than the 24-bit picture in practice.
      if (limited)
        need += 2 * BitmapBytes(tw, th, 24);
      return need <= static_cast<long double>(MemoryBudget());
    };

    // In BMP mode only BMP is read; otherwise the file's first bytes say what it is, whatever
    // its name.
    const TPhotoFormat* format = nullptr;
    TBitmap source;
    read.KeepAlpha = keepAlpha;
    read.Rows = &streamed;
    bool loaded = false;
    if (readBMP) {
      loaded = LoadBMPFile(sourceFile, source, admit, &read);
    } else {
      std::vector<std::uint8_t> head;
      TFailure opening;
      if (!ReadPhotoHead(sourceFile, head, &opening))
        return fail(opening.Kind, opening.Detail);
      format = RecognisePhoto(head.data(), head.size());
      if (!format)
        return fail(TFailureKind::NotPhoto, PhotoFormatNames());
      loaded = format->Load(sourceFile, source, admit, &read, &markers);
    }
    // A write that failed under a copied photo is the reason, whatever the reader made of it.
    if (copyFailure)
      return fail(copyFailure.Kind, copyFailure.Detail);
    // A source that yields no picture writes nothing.
    if (!loaded || (source.Empty() && !streamed.Taken()))
      return read.Failure ? fail(read.Failure.Kind, read.Failure.Detail)
                          : fail(TFailureKind::EmptyFile);
    for (TFailure& warning : read.Warnings)
      result.Warnings.push_back(std::move(warning));

    if (!streamed.Taken() || streamed.Copies()) {
      PostResampleStatus(window, 100, StageReading);
      PostResampleStatus(window, 0, StageProcessing);
    }

    int tw = 0, th = 0;
    if (streamed.Taken())
      resultSize(streamed.Width(), streamed.Height(), tw, th);
    else
      resultSize(source.Width(), source.Height(), tw, th);
    if (!streamed.Copies())
      carry(tw, th);
    markers = {};
    const bool alpha = keepAlpha && source.BitsPerPixel() == 32;
    TBitmap target;
    if (streamed.Copies()) {
      // Every row is in the result already.
    } else if (streamed.Taken()) {
      if (!streamed.Finish(target))
        return fail(StopRequested() ? TFailureKind::Stopped : TFailureKind::TooLarge);
    } else if (tw == source.Width() && th == source.Height()) {
      // The picture already has its size: it is written as read, with its depth.
      target = std::move(source);
      if (alpha) {
        // As the resampler gives them: nothing of a pixel that is not seen at all.
        for (int y = 0; y < target.Height(); ++y) {
          std::uint8_t* p = target.ScanLine(y);
          for (int x = 0; x < target.Width(); ++x, p += 4)
            if (p[3] == 0)
              p[0] = p[1] = p[2] = 0;
        }
      } else if (writer && writer->KeepsAlpha && target.BitsPerPixel() == 32) {
        // A 32-bit BMP's fourth byte is no alpha: the writer must not take it as one.
        target.ConvertTo24Bit();
      }
    } else if (alpha) {
      target.SetSize(tw, th, 32);
      if (!Lanczos3ResampleAlpha(window, source, target))
        return fail(StopRequested() ? TFailureKind::Stopped : TFailureKind::TooLarge);
    } else {
      target.SetSize(tw, th, 24);
      if (!Lanczos3Resample(window, source, target))
        return fail(StopRequested() ? TFailureKind::Stopped : TFailureKind::TooLarge);
    }
    source.Clear();
    if (StopRequested())
      return fail(TFailureKind::Stopped);

    PostResampleStatus(window, 100, StageProcessing);
    PostResampleStatus(window, 0, StageWriting);

    if (!writer)
      return fail(TFailureKind::CannotWrite, "not the name of a format written");
    if (!streamed.Copies() && !open())
      return fail(out->Failure().Kind, out->Failure().Detail);
    bool written = false;
    int quality = WritesAtQuality(writer->Format) ? options.Quality : 0;
    errno = 0;
    if (streamed.Copies()) {
      written = rowWriter->Finish() && std::fflush(out->File()) == 0;
      result.Encodes = 1;
    } else if (limited) {
      TFittedResult fitted;
      const auto encode = [&](int q, std::vector<std::uint8_t>& bytes) {
        return !StopRequested() && SaveToMemory(*writer, target, q, &carried, bytes);
      };
      // An AVIF result's size about doubles every 20 qualities; JPEG and WebP grow more slowly,
      // about as a line from 0 bytes at quality 0 does.
      const double qualitiesPerDoubling = writer->Format == TWriteFormat::AVIF ? 20 : 0;
      written =
          FitQuality(options.Quality, options.MaxBytes, encode, fitted, qualitiesPerDoubling) &&
          std::fwrite(fitted.Bytes.data(), 1, fitted.Bytes.size(), out->File()) ==
              fitted.Bytes.size() &&
          std::fflush(out->File()) == 0;
      quality = fitted.Quality;
      result.Encodes = fitted.Encodes;
      if (written && !fitted.Fits)
        result.Warnings.push_back(
            {TFailureKind::OverByteLimit, std::to_string(fitted.Bytes.size())});
    } else {
      written = writer->Save(out->File(), target, options.Quality, &carried);
      result.Encodes = 1;
    }
    if (StopRequested())
      return fail(TFailureKind::Stopped);
    if (!written)
      return fail(TFailureKind::CannotWrite, writeFailure());
    if (!out->Commit())
      return fail(out->Failure().Kind, out->Failure().Detail);
    if (!timeRead)
      result.Warnings.push_back({TFailureKind::DateNotKept, timeError});
    else if (out->TimeFailure())
      result.Warnings.push_back(out->TimeFailure());
    result.Width = tw;
    result.Height = th;
    result.Quality = quality;
    target.Clear();

    PostResampleStatus(window, 100, StageWriting);
    return result;
  } catch (const std::bad_alloc&) {
    return fail(TFailureKind::TooLarge);
  } catch (...) {
    return fail(TFailureKind::Damaged);
  }
}

bool WritesAtQuality(TWriteFormat format) {
  return format == TWriteFormat::JPEG || format == TWriteFormat::WebP ||
         format == TWriteFormat::AVIF;
}

bool ResampleImageFile(HWND window, const std::u16string& sourceFile,
                       const std::u16string& destFile, std::int32_t size, std::uint8_t quality) {
  TConvertOptions options;
  options.Size = size;
  options.Quality = quality;
  return ConvertImageFile(window, sourceFile, destFile, options).Converted();
}

} // namespace quintaro
