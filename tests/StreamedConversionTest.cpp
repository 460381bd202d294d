// SPDX-License-Identifier: GPL-3.0-or-later
// Photos whose rows stream from their reader into the resampler: each reader hands the rows of
// its whole picture, upright, one by one, for orientations 1 to 4 and no other; the conversion
// writes the bytes of the literal resampler on the whole picture, for every orientation; the
// memory check counts what a streamed conversion holds, which is no picture; and a photo too
// large to be held whole converts within an address-space limit.
#include "formats/BmpFile.h"
#include "formats/PhotoFormat.h"
#include "formats/PngFile.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "platform/Orientation.h"
#include "platform/Stop.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "tests/PngBuilder.h"
#include "tests/TestUtil.h"
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <malloc.h>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <tiffio.h>
#include <unistd.h>

namespace quintaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif
using test::ExifWithOrientation;
using test::TPngPlan;
using test::TTempDir;
using test::U16;

// A JPEG of Picture through libjpeg: baseline or progressive, colour or grey (its green), with
// the orientation in an EXIF marker when it is not 0.
Bytes Jpeg(const TBitmap& picture, bool progressive, bool grey, int orientation) {
  return test::MakeJpeg(
      picture.Width(), picture.Height(), grey ? 1 : 3, grey ? JCS_GRAYSCALE : JCS_EXT_BGR, 90,
      [&](jpeg_compress_struct& cinfo) {
        if (progressive)
          jpeg_simple_progression(&cinfo);
      },
      [&](jpeg_compress_struct& cinfo) {
        if (orientation == 0)
          return;
        Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
        const Bytes tiff = ExifWithOrientation(orientation);
        exif.insert(exif.end(), tiff.begin(), tiff.end());
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
      },
      [&](int y, std::uint8_t* out) {
        const std::uint8_t* in = picture.ScanLine(y);
        if (grey)
          for (int x = 0; x < picture.Width(); ++x)
            out[x] = in[3 * x + 1];
        else
          std::memcpy(out, in, 3 * static_cast<std::size_t>(picture.Width()));
      });
}

Bytes Png(const TBitmap& picture, bool interlaced, int orientation) {
  TPngPlan plan;
  plan.Width = picture.Width();
  plan.Height = picture.Height();
  plan.Interlaced = interlaced;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      for (const int c : {2, 1, 0})
        plan.Samples.push_back(picture.ScanLine(y)[3 * x + c]);
  if (orientation != 0)
    plan.Exif = ExifWithOrientation(orientation);
  return test::MakePng(plan);
}

// A TIFF of Picture in strips of 5 rows, with its orientation tag when it is not 0.
void WriteTiff(const std::string& path, const TBitmap& picture, int orientation) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, picture.Width());
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, picture.Height());
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
  if (orientation != 0)
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  Bytes row(static_cast<std::size_t>(picture.Width()) * 3);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x)
      for (int c = 0; c < 3; ++c)
        row[static_cast<std::size_t>(3 * x + c)] = picture.ScanLine(y)[3 * x + 2 - c];
    TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(t);
}

// One kind of photo: how it is written with an orientation (0: none), and the orientations its
// format can say.
struct TKind {
  const char* Name;
  std::function<void(const std::string& path, const TBitmap& picture, int orientation)> Write;
  std::vector<int> Orientations;
};

const std::vector<int> AllOrientations = {0, 1, 2, 3, 4, 5, 6, 7, 8};

std::vector<TKind> Kinds() {
  const auto jpeg = [](bool progressive, bool grey) {
    return [=](const std::string& path, const TBitmap& picture, int orientation) {
      test::WriteFileBytes(path, Jpeg(picture, progressive, grey, orientation));
    };
  };
  return {
      {"baseline JPEG", jpeg(false, false), AllOrientations},
      {"progressive JPEG", jpeg(true, false), AllOrientations},
      {"grey JPEG", jpeg(false, true), {1, 3, 6}},
      {"PNG",
       [](const std::string& path, const TBitmap& picture, int orientation) {
         test::WriteFileBytes(path, Png(picture, false, orientation));
       },
       AllOrientations},
      {"interlaced PNG",
       [](const std::string& path, const TBitmap& picture, int orientation) {
         test::WriteFileBytes(path, Png(picture, true, orientation));
       },
       {1, 4, 7}},
      {"TIFF", WriteTiff, AllOrientations},
      {"BMP",
       [](const std::string& path, const TBitmap& picture, int) {
         test::SaveBMPFile(path, picture);
       },
       {0}},
      {"8-bit BMP",
       [](const std::string& path, const TBitmap& picture, int) {
         TBitmap paletted;
         paletted.SetSize(picture.Width(), picture.Height(), 8);
         for (int i = 0; i < 256; ++i)
           paletted.Palette.push_back({static_cast<std::uint8_t>(i),
                                       static_cast<std::uint8_t>(255 - i),
                                       static_cast<std::uint8_t>(i * 7), 0});
         for (int y = 0; y < picture.Height(); ++y)
           for (int x = 0; x < picture.Width(); ++x)
             paletted.ScanLine(y)[x] = picture.ScanLine(y)[3 * x + 1];
         test::SaveBMPFile(path, paletted);
       },
       {0}},
  };
}

bool IsBmp(const TKind& kind) {
  return std::strstr(kind.Name, "BMP") != nullptr;
}

// Loads a photo as the conversion does, whole, or with Sink offered its rows.
bool Load(const TKind& kind, const std::string& path, TBitmap& bitmap, TRowSink* sink) {
  TReadReport report;
  report.Rows = sink;
  if (IsBmp(kind))
    return LoadBMPFile(U16(path), bitmap, {}, &report);
  const Bytes head = test::ReadFileBytes(path);
  const TPhotoFormat* format = RecognisePhoto(head.data(), head.size());
  TJpegMarkers markers;
  return format && format->Load(U16(path), bitmap, {}, &report, &markers);
}

// A sink that takes every picture and keeps its rows, and the order they came in.
class TRecordingSink final : public TRowSink {
public:
  bool Takes(int width, int height, int, int) override {
    Picture.SetSize(width, height, 24, true);
    Taken = true;
    return true;
  }
  bool Begin() noexcept override { return Begun = true; }
  std::uint8_t* Row(int y) noexcept override { return Picture.ScanLine(y); }
  bool Put(int y) noexcept override {
    Order.push_back(y);
    return true;
  }
  TBitmap Picture;
  bool Taken = false, Begun = false;
  std::vector<int> Order;
};

// Gives Target the size and depth a conversion to Size makes of Picture.
void TargetSizeOf(const TBitmap& picture, int size, TBitmap& target) {
  int tw = 0, th = 0;
  TargetSize(picture.Width(), picture.Height(), size, tw, th);
  target.SetSize(tw, th, 24);
}

// The picture the photos are made of: wider than a band of the resampler, and not square.
TBitmap Picture() {
  return test::MakePicture(70, 53, 5);
}

// Every reader hands its picture's rows as they are when it is read whole, upright and widened
// to 24 bits, each row once, from the top down or (upside down, bottom-up BMP) from the bottom
// up; a picture on its side is read whole.
TEST(StreamedConversion, ReadersHandTheRowsOfTheWholePicture) {
  TTempDir dir;
  for (const TKind& kind : Kinds())
    for (const int orientation : kind.Orientations) {
      SCOPED_TRACE(testing::Message() << kind.Name << ", orientation " << orientation);
      const std::string path = dir / "photo";
      kind.Write(path, Picture(), orientation);
      TBitmap whole, left;
      ASSERT_TRUE(Load(kind, path, whole, nullptr));
      whole.ConvertTo24Bit();
      TRecordingSink sink;
      ASSERT_TRUE(Load(kind, path, left, &sink));
      if (SwapsSides(orientation)) {
        EXPECT_FALSE(sink.Taken);
        continue;
      }
      ASSERT_TRUE(sink.Taken && sink.Begun);
      EXPECT_TRUE(left.Empty());
      ASSERT_EQ(sink.Picture.Width(), whole.Width());
      ASSERT_EQ(sink.Picture.Height(), whole.Height());
      std::vector<int> expected(static_cast<std::size_t>(whole.Height()));
      for (int y = 0; y < whole.Height(); ++y)
        expected[static_cast<std::size_t>(y)] = y;
      if (orientation == 3 || orientation == 4 || (IsBmp(kind)))
        std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(sink.Order, expected);
      for (int y = 0; y < whole.Height(); ++y)
        ASSERT_EQ(std::memcmp(sink.Picture.ScanLine(y), whole.ScanLine(y), 3 * 70u), 0)
            << "row " << y;
    }
}

// The conversion writes, for every reader and orientation, shrinking and enlarging, what the
// literal resampler makes of the whole upright picture.
TEST(StreamedConversion, WritesTheLiteralResampleOfTheWholePicture) {
  TTempDir dir;
  for (const TKind& kind : Kinds())
    for (const int orientation : kind.Orientations)
      for (const int size : {31, 90}) {
        SCOPED_TRACE(testing::Message()
                     << kind.Name << ", orientation " << orientation << " to " << size);
        const std::string path = dir / (IsBmp(kind) ? "photo.bmp" : "photo.img");
        kind.Write(path, Picture(), orientation);
        TBitmap whole, expected, written;
        ASSERT_TRUE(Load(kind, path, whole, nullptr));
        TConvertOptions options;
        options.Size = size;
        ASSERT_TRUE(ConvertImageFile(0, U16(path), U16(dir / "out.BMP"), options).Converted());
        TargetSizeOf(whole, size, expected);
        ASSERT_TRUE(Lanczos3ResampleLiteral(0, whole, expected));
        ASSERT_TRUE(LoadBMPFile(U16(dir / "out.BMP"), written));
        ASSERT_EQ(written.Width(), expected.Width());
        ASSERT_EQ(written.Height(), expected.Height());
        for (int y = 0; y < written.Height(); ++y)
          ASSERT_EQ(std::memcmp(written.ScanLine(y), expected.ScanLine(y),
                                3 * static_cast<std::size_t>(written.Width())),
                    0)
              << "row " << y;
      }
}

// A photo already at its size is written as its rows come, where they come from the top down with
// the camera data read before them, and the result is byte for byte the one written from the
// whole picture: as JPEG (here through a size limit it fits at once, which always encodes the
// whole picture), with its quality and corrected camera data, and as PNG (here the picture read
// whole, encoded; the camera data left out).
TEST(StreamedConversion, PhotosAtTheirSizeAreWrittenAsTheyAreRead) {
  TTempDir dir;
  for (const TKind& kind : Kinds())
    for (const int orientation : kind.Orientations) {
      if (SwapsSides(orientation) || orientation > 4)
        continue;
      SCOPED_TRACE(testing::Message() << kind.Name << ", orientation " << orientation);
      const std::string path = dir / (IsBmp(kind) ? "photo.bmp" : "photo.img");
      kind.Write(path, Picture(), orientation);
      TConvertOptions options;
      options.Size = std::max(Picture().Width(), Picture().Height());
      options.Quality = 87;
      const TConvertResult streamed =
          ConvertImageFile(0, U16(path), U16(dir / "streamed.JPG"), options);
      ASSERT_TRUE(streamed.Converted()) << streamed.Failure.Detail;
      options.MaxBytes = 1 << 30;
      const TConvertResult whole = ConvertImageFile(0, U16(path), U16(dir / "whole.JPG"), options);
      ASSERT_TRUE(whole.Converted()) << whole.Failure.Detail;
      EXPECT_EQ(streamed.Width, Picture().Width());
      EXPECT_EQ(streamed.Height, Picture().Height());
      EXPECT_EQ(streamed.Quality, 87);
      EXPECT_EQ(streamed.Warnings.size(), whole.Warnings.size());
      EXPECT_EQ(test::ReadFileBytes(dir / "streamed.JPG"), test::ReadFileBytes(dir / "whole.JPG"));

      options.MaxBytes = 0;
      options.StripMetadata = true;
      ASSERT_TRUE(ConvertImageFile(0, U16(path), U16(dir / "streamed.PNG"), options).Converted());
      TBitmap picture;
      ASSERT_TRUE(Load(kind, path, picture, nullptr));
      picture.ConvertTo24Bit();
      Bytes png;
      ASSERT_TRUE(EncodePNG(png, picture, nullptr));
      EXPECT_EQ(test::ReadFileBytes(dir / "streamed.PNG"), png);
    }
}

// The names in Dir, sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A copy that cannot be written fails as the write's failure and leaves nothing behind; one
// stopped in the middle leaves nothing either.
TEST(StreamedConversion, ACopyThatFailsLeavesNoResult) {
  TTempDir dir;
  const std::string path = dir / "photo.jpg";
  test::WriteFileBytes(path, Jpeg(test::MakePicture(400, 300, 3), false, false, 1));
  TConvertOptions options;
  options.Size = 400;
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  const pid_t child = fork();
  if (child == 0) {
    // A file size limit below the result: the encoder's write fails in the middle.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small{1500, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    const TConvertResult r = ConvertImageFile(0, U16(path), U16(dir / "out.JPG"), options);
    _exit(!r.Converted() && r.Failure.Kind == TFailureKind::CannotWrite ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(FilesIn(dir.Path().string()), std::vector<std::string>{"photo.jpg"});

  RequestStop();
  const TConvertResult stopped = ConvertImageFile(0, U16(path), U16(dir / "out.JPG"), options);
  ClearStop();
  EXPECT_EQ(stopped.Failure.Kind, TFailureKind::Stopped);
  EXPECT_EQ(FilesIn(dir.Path().string()), std::vector<std::string>{"photo.jpg"});
}

// Bytes the C heap has handed out (every arena, and the blocks it mapped).
std::uint64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Converts Path to Size on a thread of its own, whose working memory starts empty and goes with
// it, and gives the most heap seen in use at its status messages over what was in use before:
// the horizontal pass's (decoder, rows, intermediate picture), the vertical pass's (intermediate
// picture and result) and the result's before it is written.
std::uint64_t HeapHeld(const std::string& path, const std::string& out, int size) {
  std::uint64_t before = 0, peak = 0;
  std::thread([&] {
    const HWND window = LocalMessageQueue().CreateWindow(
        [&](const TMessage&) { peak = std::max(peak, HeapInUse()); });
    TConvertOptions options;
    options.Size = size;
    before = HeapInUse();
    EXPECT_TRUE(ConvertImageFile(window, U16(path), U16(out), options).Converted());
    LocalMessageQueue().DestroyWindow(window);
  }).join();
  return peak > before ? peak - before : 0;
}

// The smallest budget, to 16 kB, that admits the conversion of Path to Size (under 32 MB).
std::uint64_t LeastBudget(const std::string& path, const std::string& out, int size) {
  std::uint64_t refused = 0, admitted = 32u << 20;
  TConvertOptions options;
  options.Size = size;
  while (admitted - refused > 16384) {
    const std::uint64_t budget = (refused + admitted) / 2;
    SetMemoryBudgetLimit(budget);
    const TConvertResult r = ConvertImageFile(0, U16(path), U16(out), options);
    EXPECT_TRUE(r.Converted() || r.Failure.Kind == TFailureKind::TooLarge);
    (r.Converted() ? admitted : refused) = budget;
  }
  SetMemoryBudgetLimit(0);
  return admitted;
}

// For every streaming reader and orientation, the memory check counts at least what the
// conversion holds, and a streamed conversion holds no picture: about the picture less than the
// same photo stored on its side (read whole), and, for a BMP, less than the picture at all; nor
// does a photo written at its size as it is read.
TEST(StreamedConversion, MemoryCheckCountsWhatTheConversionHolds) {
  if (HeapInUse() == 0)
    GTEST_SKIP() << "the C heap cannot tell what it holds here (a sanitizer's allocator)";
  TTempDir dir;
  const TBitmap picture = test::MakePicture(1200, 800, 3);
  const double pictureBytes = 1200 * 800 * 3;
  for (const TKind& kind : Kinds()) {
    if (std::strstr(kind.Name, "grey") || std::strstr(kind.Name, "interlaced") ||
        std::strstr(kind.Name, "8-bit"))
      continue; // the same paths as their plain kinds
    std::map<int, double> held;
    for (const int orientation : kind.Orientations) {
      // Every orientation of one kind, a picture on its side once for the others.
      if (kind.Orientations.size() > 1 && std::strcmp(kind.Name, "baseline JPEG") != 0 &&
          (orientation == 0 || orientation > 6 || orientation == 5))
        continue;
      SCOPED_TRACE(testing::Message() << kind.Name << ", orientation " << orientation);
      const std::string path = dir / (IsBmp(kind) ? "photo.bmp" : "photo.img");
      kind.Write(path, picture, orientation);
      const std::uint64_t counted = LeastBudget(path, dir / "out.JPG", 240);
      held[orientation] = static_cast<double>(HeapHeld(path, dir / "out.JPG", 240));
      EXPECT_LE(held[orientation], static_cast<double>(counted));
    }
    for (const auto& [orientation, bytes] : held) {
      SCOPED_TRACE(testing::Message() << kind.Name << ", orientation " << orientation);
      if (SwapsSides(orientation))
        continue;
      if (held.count(6))
        EXPECT_GT(held[6] - bytes, 0.75 * pictureBytes);
      else
        EXPECT_LT(bytes, pictureBytes);
    }
  }
  // Written at its size as it is read, a photo holds no picture either.
  for (const TKind& kind : Kinds()) {
    if (std::strcmp(kind.Name, "baseline JPEG") != 0 && std::strcmp(kind.Name, "PNG") != 0 &&
        std::strcmp(kind.Name, "TIFF") != 0)
      continue;
    SCOPED_TRACE(kind.Name);
    const std::string path = dir / "photo.img";
    kind.Write(path, picture, 0); // no camera data: libpng writes eXIf after the image data
    const std::uint64_t counted = LeastBudget(path, dir / "out.JPG", 1200);
    const auto held = static_cast<double>(HeapHeld(path, dir / "out.JPG", 1200));
    EXPECT_LE(held, static_cast<double>(counted));
    EXPECT_LT(held, 0.25 * pictureBytes);
  }
}

// A photo whose picture cannot be held whole under an address-space limit converts under it,
// its rows streamed; the same photo stored on its side, which must be held whole, is refused.
TEST(StreamedConversion, ConvertsUnderALimitThePictureWouldExceed) {
  if (UnderAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not live under an address limit";
  TTempDir dir;
  const TBitmap picture = test::MakePicture(3000, 2000, 9);
  for (const int orientation : {1, 3, 6}) {
    test::WriteFileBytes(dir / ("photo" + std::to_string(orientation) + ".jpg"),
                         Jpeg(picture, false, false, orientation));
  }
  // In a child under RLIMIT_AS: 40 MB of room, a budget of 20; the picture alone takes 18 MB
  // and its conversion held whole about 30.
  const auto converts = [&](int orientation) {
    const std::string in = dir / ("photo" + std::to_string(orientation) + ".jpg");
    const std::string out = dir / ("out" + std::to_string(orientation) + ".JPG");
    const pid_t child = fork();
    if (child == 0) {
      std::FILE* statm = std::fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      if (!statm || std::fscanf(statm, "%lu", &pages) != 1)
        _exit(3);
      std::fclose(statm);
      const rlimit limit{pages * 4096 + (40ul << 20), pages * 4096 + (40ul << 20)};
      if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(3);
      TConvertOptions options;
      options.Size = 1000;
      const TConvertResult r = ConvertImageFile(0, U16(in), U16(out), options);
      _exit(r.Converted() ? 0 : r.Failure.Kind == TFailureKind::TooLarge ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(converts(1), 0);
  EXPECT_EQ(converts(3), 0);
  EXPECT_EQ(converts(6), 1);
}

} // namespace
} // namespace quintaro
