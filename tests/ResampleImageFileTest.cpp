// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of one file: its status messages, the kinds of files, and what is left on disk
// when a file fails.
#include "formats/BmpFile.h"
#include "formats/Jpeg.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "resample/Status.h"
#include "tests/TestUtil.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quintaro {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TTempDir;
using test::U16;
using test::WriteFileBytes;

using TStatus = std::pair<int, int>; // percent, stage

// A window that records every status message it is sent.
class TRecorder {
public:
  TRecorder()
      : Handle(LocalMessageQueue().CreateWindow([this](const TMessage& m) {
          if (m.Msg == WM_RESAMPLESTATUS)
            Seen.emplace_back(static_cast<int>(m.WParam), static_cast<int>(m.LParam));
        })) {}
  ~TRecorder() { LocalMessageQueue().DestroyWindow(Handle); }
  const HWND Handle;
  std::vector<TStatus> Seen;
};

std::vector<TStatus> Framed(std::vector<TStatus> processing) {
  std::vector<TStatus> all = {{0, 0}, {100, 0}, {0, 1}};
  all.insert(all.end(), processing.begin(), processing.end());
  all.insert(all.end(), {{100, 1}, {0, 2}, {100, 2}});
  return all;
}

std::vector<std::string> Names(const TTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ResampleImageFile, MessagesOfOneFileInOrder) {
  TTempDir dir;
  test::SaveBMPFile(dir / "a.bmp", test::MakePicture(100, 100));
  TRecorder recorder;
  ASSERT_TRUE(ResampleImageFile(recorder.Handle, U16(dir / "a.bmp"), U16(dir / "b.BMP"), 50, 80));
  std::vector<TStatus> processing;
  for (int p = 1; p <= 99; ++p)
    processing.emplace_back(p, 1);
  EXPECT_EQ(recorder.Seen, Framed(processing));

  // Without a window the same file is written and nothing is posted.
  ASSERT_TRUE(ResampleImageFile(0, U16(dir / "a.bmp"), U16(dir / "c.BMP"), 50, 80));
  EXPECT_EQ(ReadFileBytes(dir / "b.BMP"), ReadFileBytes(dir / "c.BMP"));
}

TEST(ResampleImageFile, PictureOfTheRightSizeIsWrittenAsRead) {
  TTempDir dir;
  TBitmap grey;
  grey.SetSize(80, 53, 8);
  for (int i = 0; i < 256; ++i)
    grey.Palette.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
  for (int y = 0; y < 53; ++y)
    for (int x = 0; x < 80; ++x)
      grey.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 3 + y);
  test::SaveBMPFile(dir / "g.bmp", grey);
  TRecorder recorder;
  ASSERT_TRUE(ResampleImageFile(recorder.Handle, U16(dir / "g.bmp"), U16(dir / "g2.BMP"), 80, 80));
  EXPECT_EQ(recorder.Seen, Framed({}));
  EXPECT_EQ(ReadFileBytes(dir / "g.bmp"), ReadFileBytes(dir / "g2.BMP"));
}

TEST(ResampleImageFile, NothingHappensWithoutSourceOrSize) {
  TTempDir dir;
  test::SaveBMPFile(dir / "a.bmp", test::MakePicture(10, 10));
  const struct {
    std::string Source;
    int Size;
  } cases[] = {{"", 50}, {dir / "missing.bmp", 50}, {dir / "a.bmp", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source + " " + std::to_string(c.Size));
    TRecorder recorder;
    EXPECT_FALSE(
        ResampleImageFile(recorder.Handle, U16(c.Source), U16(dir / "out.BMP"), c.Size, 80));
    EXPECT_TRUE(recorder.Seen.empty());
    EXPECT_FALSE(fs::exists(dir / "out.BMP"));
  }
}

// BMP mode is taken from the source's name; otherwise the bytes say what a file is.
TEST(ResampleImageFile, KindIsTakenFromTheBytesOutsideBMPMode) {
  TTempDir dir;
  const TBitmap picture = test::MakePicture(30, 20);
  const struct {
    const char* Name;
    bool Jpeg;
    bool Read;
  } cases[] = {{"x.JPG", true, true},      {"y.jpg", true, true},  {"z.Jpg", true, true},
               {"w.jpeg", true, true},     {"v.Bmp", false, true}, {"u", false, true},
               {"t.jpg.bmp", true, false}, {"s.JFIF", true, true}, {"r.jpe", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Jpeg)
      test::SaveJPEGFile(dir / c.Name, picture);
    else
      test::SaveBMPFile(dir / c.Name, picture);
    const std::string out = dir / (std::string("out-") + c.Name + ".BMP");
    EXPECT_EQ(ResampleImageFile(0, U16(dir / c.Name), U16(out), 15, 80), c.Read);
    EXPECT_EQ(fs::exists(out), c.Read);
  }
}

TEST(ResampleImageFile, ConvertsBetweenKinds) {
  TTempDir dir;
  test::SaveJPEGFile(dir / "a.jpg", test::MakePicture(60, 40));
  ASSERT_TRUE(ResampleImageFile(0, U16(dir / "a.jpg"), U16(dir / "a.BMP"), 30, 80));
  TBitmap bmp;
  ASSERT_TRUE(LoadBMPFile(U16(dir / "a.BMP"), bmp));
  EXPECT_EQ(bmp.BitsPerPixel(), 24);
  EXPECT_EQ(bmp.Width(), 30);
  EXPECT_EQ(bmp.Height(), 20);

  ASSERT_TRUE(ResampleImageFile(0, U16(dir / "a.BMP"), U16(dir / "b.JPG"), 90, 75));
  TBitmap jpeg;
  ASSERT_TRUE(LoadJPEGFile(U16(dir / "b.JPG"), jpeg));
  EXPECT_EQ(jpeg.Width(), 90);
  EXPECT_EQ(jpeg.Height(), 60);
  // The same pixels, encoded in memory at the same quality, give the same file.
  TBitmap expected;
  ASSERT_TRUE(LoadBMPFile(U16(dir / "a.BMP"), expected));
  TBitmap resized;
  resized.SetSize(90, 60, 24);
  ASSERT_TRUE(Lanczos3Resample(0, expected, resized));
  std::vector<std::uint8_t> encoded;
  ASSERT_TRUE(SaveJPEGToMemory(encoded, resized, 75));
  EXPECT_EQ(ReadFileBytes(dir / "b.JPG"), encoded);
}

TEST(ResampleImageFile, FailedFileLeavesDestinationAndNoTemporaryFile) {
  TTempDir dir;
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sources = {
      {"empty.jpg", {}},
      {"garbage.jpg", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"garbage.bmp", {'B', 'M', 0, 0}},
      {"empty.bmp", {}}};
  for (const auto& [name, bytes] : sources) {
    SCOPED_TRACE(name);
    WriteFileBytes(dir / name, bytes);
    WriteFileBytes(dir / "dest.JPG", old);
    EXPECT_FALSE(ResampleImageFile(0, U16(dir / name), U16(dir / "dest.JPG"), 10, 80));
    EXPECT_EQ(ReadFileBytes(dir / "dest.JPG"), old);
    fs::remove(dir / name);
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"dest.JPG"});

  // A destination that cannot be replaced (a directory of that name) fails after writing the
  // temporary file, which is removed again; the next file converts as usual.
  test::SaveBMPFile(dir / "a.bmp", test::MakePicture(20, 20));
  fs::create_directory(dir / "a.JPG");
  EXPECT_FALSE(ResampleImageFile(0, U16(dir / "a.bmp"), U16(dir / "a.JPG"), 10, 80));
  EXPECT_TRUE(fs::is_directory(dir / "a.JPG"));
  EXPECT_TRUE(ResampleImageFile(0, U16(dir / "a.bmp"), U16(dir / "b.JPG"), 10, 80));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.JPG", "a.bmp", "b.JPG", "dest.JPG"}));
}

// A destination named in other capitals is replaced only when it is the photo being converted
// itself; any other file is another photo and stays.
TEST(ResampleImageFile, OnlyTheOwnSourceIsReplacedInOtherCapitals) {
  TTempDir dir;
  test::SaveBMPFile(dir / "photo.bmp", test::MakePicture(20, 20));
  WriteFileBytes(dir / "photo.jpg", {'o', 'l', 'd'});
  ASSERT_TRUE(ResampleImageFile(0, U16(dir / "photo.bmp"), U16(dir / "photo.JPG"), 10, 80));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"photo.JPG", "photo.bmp", "photo.jpg"}));
  EXPECT_EQ(ReadFileBytes(dir / "photo.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

  // In place: the source itself is the file replaced.
  ASSERT_TRUE(ResampleImageFile(0, U16(dir / "photo.bmp"), U16(dir / "photo.BMP"), 8, 80));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"photo.BMP", "photo.JPG", "photo.jpg"}));
  TBitmap result;
  ASSERT_TRUE(LoadBMPFile(U16(dir / "photo.BMP"), result));
  EXPECT_EQ(result.Width(), 8);

  // In another directory a file under the source's own name is somebody else's: it stays, and
  // the result gets its own name.
  TTempDir src, other;
  test::SaveJPEGFile(src / "photo.jpg", test::MakePicture(20, 20));
  WriteFileBytes(other / "photo.jpg", {'o', 't', 'h', 'e', 'r'});
  ASSERT_TRUE(ResampleImageFile(0, U16(src / "photo.jpg"), U16(other / "photo.JPG"), 8, 80));
  EXPECT_EQ(Names(other), (std::vector<std::string>{"photo.JPG", "photo.jpg"}));
  EXPECT_EQ(ReadFileBytes(other / "photo.jpg"),
            (std::vector<std::uint8_t>{'o', 't', 'h', 'e', 'r'}));

  // Another photo under the destination's exact name is not the source's to replace.
  const auto before = ReadFileBytes(dir / "photo.JPG");
  test::SaveJPEGFile(dir / "photo.jpeg", test::MakePicture(20, 20));
  const TConvertResult taken =
      ConvertImageFile(0, U16(dir / "photo.jpg"), U16(dir / "photo.JPG"), {10, 80});
  EXPECT_EQ(taken.Failure.Kind, TFailureKind::NameTaken);
  EXPECT_EQ(ReadFileBytes(dir / "photo.JPG"), before);
}

// Why a file fails travels up as a value; nothing is written for it.
TEST(ResampleImageFile, FailuresSayWhy) {
  TTempDir dir;
  WriteFileBytes(dir / "empty.jpg", {});
  WriteFileBytes(dir / "text.jpg", {'h', 'e', 'l', 'l', 'o'});
  WriteFileBytes(dir / "png.jpg", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
  WriteFileBytes(dir / "text.bmp", {'h', 'e', 'l', 'l', 'o'});
  WriteFileBytes(dir / "cut.bmp", {'B', 'M', 0x50, 0, 0, 0});
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(SaveJPEGToMemory(jpeg, test::MakePicture(64, 64), 90));
  WriteFileBytes(dir / "damaged.jpg", {jpeg.begin(), jpeg.begin() + 2}); // SOI, then the file ends
  fs::create_directory(dir / "folder.jpg");
  ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  const struct {
    const char* Name;
    TFailureKind Kind;
  } cases[] = {
      {"empty.jpg", TFailureKind::EmptyFile},       {"text.jpg", TFailureKind::NotPhoto},
      {"png.jpg", TFailureKind::Damaged},           {"text.bmp", TFailureKind::NotBMP},
      {"cut.bmp", TFailureKind::Damaged},           {"damaged.jpg", TFailureKind::Damaged},
      {"folder.jpg", TFailureKind::NotRegularFile}, {"pipe.jpg", TFailureKind::NotRegularFile},
      {"missing.jpg", TFailureKind::NotFound}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = dir / (std::string("out-") + c.Name + ".JPG");
    const TConvertResult result = ConvertImageFile(0, U16(dir / c.Name), U16(out), {10, 80});
    EXPECT_EQ(result.Failure.Kind, c.Kind);
    EXPECT_FALSE(fs::exists(out));
  }
}

// A JPEG that ends early is converted as far as it reads, with a warning.
TEST(ResampleImageFile, JPEGEndingEarlyIsConvertedWithAWarning) {
  TTempDir dir;
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(SaveJPEGToMemory(jpeg, test::MakePicture(64, 64), 90));
  jpeg.resize(jpeg.size() * 2 / 3);
  WriteFileBytes(dir / "cut.jpg", jpeg);
  const TConvertResult result =
      ConvertImageFile(0, U16(dir / "cut.jpg"), U16(dir / "cut.JPG"), {32, 80});
  ASSERT_TRUE(result.Converted());
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_EQ(result.Warnings[0].Kind, TFailureKind::EndsEarly);
  EXPECT_NE(result.Warnings[0].Detail, "");
  EXPECT_EQ(result.Width, 32);
}

// A destination without any write permission bit is never replaced; one with a write bit for
// anybody (the group or others alone too) is, and keeps its permission bits.
TEST(ResampleImageFile, ReplacedDestinationKeepsItsPermissionBits) {
  TTempDir dir;
  test::SaveBMPFile(dir / "a.bmp", test::MakePicture(20, 20));
  for (const mode_t mode : {0600, 0640, 0604, 0755, 0464, 0446, 0444}) {
    SCOPED_TRACE(mode);
    const std::string out = dir / "out.BMP";
    WriteFileBytes(out, {'o', 'l', 'd'});
    chmod(out.c_str(), mode);
    const TConvertResult result = ConvertImageFile(0, U16(dir / "a.bmp"), U16(out), {10, 80});
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    if (mode == 0444) { // no write permission bit: kept as it was, even for root
      EXPECT_EQ(result.Failure.Kind, TFailureKind::WriteProtected);
      EXPECT_EQ(info.st_size, 3);
    } else {
      EXPECT_TRUE(result.Converted());
      EXPECT_GT(info.st_size, 3);
    }
    EXPECT_EQ(info.st_mode & 07777, mode);
    chmod(out.c_str(), 0644);
    fs::remove(out);
  }
}

TEST(ResampleImageFile, ShorterSideRoundingToZeroBecomesOne) {
  TTempDir dir;
  test::SaveBMPFile(dir / "wide.bmp", test::MakeUniform(400, 1, 10, 100, 200));
  ASSERT_TRUE(ResampleImageFile(0, U16(dir / "wide.bmp"), U16(dir / "w.BMP"), 100, 80));
  TBitmap result;
  ASSERT_TRUE(LoadBMPFile(U16(dir / "w.BMP"), result));
  EXPECT_EQ(result.Width(), 100);
  EXPECT_EQ(result.Height(), 1);
  EXPECT_NEAR(result.ScanLine(0)[50 * 3 + 2], 200, 3);
}

// The size written is the one TargetSize gives: 10 x 3 at 95 is 95 x 29 (the product before the
// quotient would give 28).
TEST(ResampleImageFile, WritesTheHeightOfTheTargetSize) {
  TTempDir dir;
  test::SaveBMPFile(dir / "a.bmp", test::MakePicture(10, 3));
  ASSERT_TRUE(ResampleImageFile(0, U16(dir / "a.bmp"), U16(dir / "b.BMP"), 95, 80));
  TBitmap result;
  ASSERT_TRUE(LoadBMPFile(U16(dir / "b.BMP"), result));
  EXPECT_EQ(result.Width(), 95);
  EXPECT_EQ(result.Height(), 29);
}

// Memory is counted before it is taken: a picture too large for the budget fails at once.
TEST(ResampleImageFile, RefusesWhatMemoryCannotHold) {
  TTempDir dir;
  test::SaveJPEGFile(dir / "big.jpg", test::MakePicture(400, 300));
  SetMemoryBudgetLimit(100 * 1024);
  EXPECT_FALSE(ResampleImageFile(0, U16(dir / "big.jpg"), U16(dir / "big.BMP"), 200, 80));
  EXPECT_FALSE(ResampleImageFile(0, U16(dir / "big.jpg"), U16(dir / "big.BMP"), 2147483647, 80));
  SetMemoryBudgetLimit(0);
  EXPECT_FALSE(fs::exists(dir / "big.BMP"));
  EXPECT_FALSE(ResampleImageFile(0, U16(dir / "big.jpg"), U16(dir / "big.BMP"), 2147483647, 80));
  EXPECT_TRUE(ResampleImageFile(0, U16(dir / "big.jpg"), U16(dir / "big.BMP"), 200, 80));
}

} // namespace
} // namespace quintaro
