// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of JPEG decoding and encoding against libjpeg driven directly with the same parameters.
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE and size_t declared before it.
#include <dlfcn.h>
#include <jpeglib.h>
#include <malloc.h>

#include "formats/Jpeg.h"
#include "platform/Orientation.h"
#include "tests/TestUtil.h"

// libjpeg clamps the quality itself, so the bytes of a file cannot show that the program clamps
// it: this executable's jpeg_set_quality stands before libjpeg's, notes the quality it is given
// and passes the call on.
static int QualityGivenToLibjpeg = 0;

// The lookup with RTLD_NEXT finds the next definition of jpeg_set_quality after this executable in
// the search order, libjpeg's, and is done once on the first call. EncodeRawInto also calls
// jpeg_set_quality, so reference encodings overwrite QualityGivenToLibjpeg too; the quality test
// therefore resets it and reads it right after the program's own encoding.
extern "C" void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean forceBaseline) {
  using TSetQuality = void (*)(j_compress_ptr, int, boolean);
  static const auto libjpeg = reinterpret_cast<TSetQuality>(dlsym(RTLD_NEXT, "jpeg_set_quality"));
  QualityGivenToLibjpeg = quality;
  libjpeg(cinfo, quality, forceBaseline);
}

namespace quintaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- libjpeg driven directly, the reference the program is held to ----

struct TTestErrors {
  // Public must stay the first field: TestErrorExit casts the jpeg_error_mgr pointer in cinfo->err
  // back to the whole struct.
  jpeg_error_mgr Public;
  std::jmp_buf Jump;
};

// libjpeg calls error_exit on any fatal error and expects it not to return; the long jump makes
// the setjmp in the function that started the work return 1.
[[noreturn]] void TestErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TTestErrors*>(cinfo->err)->Jump, 1);
}
// Swallows libjpeg's warnings and trace messages, so damaged test files do not print to the test
// output.
void TestQuiet(j_common_ptr, int) {}

void SetUpTestErrors(TTestErrors& errors) {
  // jpeg_std_error fills in every default handler first; only the exit and message handlers are
  // replaced afterwards.
  jpeg_std_error(&errors.Public);
  errors.Public.error_exit = TestErrorExit;
  errors.Public.emit_message = TestQuiet;
}

// Raw samples, rows top to bottom, Components a pixel, in the order of the colour space.
struct TRaw {
  int Width = 0, Height = 0, Components = 0;
  // Holds Width * Height * Components bytes; Colormap is filled only by a quantising decode.
  Bytes Pixels;
  std::vector<std::array<std::uint8_t, 3>> Colormap; // red, green, blue (grey: all three alike)
};

struct TEncodeOptions {
  J_COLOR_SPACE In = JCS_RGB;         // colour space of the samples given
  J_COLOR_SPACE Stored = JCS_UNKNOWN; // colour space of the file; JCS_UNKNOWN: libjpeg's choice
  bool AdobeMarker = true;            // for CMYK and YCCK files
  bool Progressive = false;
  int Quality = 90;
  std::uint64_t* LibjpegBytes = nullptr; // when set: what libjpeg holds once compression started
};

// Bytes the C heap has handed out; 0 where it can't tell (under a sanitizer, for instance).
std::uint64_t HeapInUse() {
  // Sums bytes in allocated arena chunks and bytes in mmapped blocks. The difference taken around
  // libjpeg's calls counts everything the process allocated in between, not only libjpeg's memory.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool EncodeRawInto(const TRaw& raw, const TEncodeOptions& options, unsigned char** buffer,
                   unsigned long* size) {
  TTestErrors errors;
  jpeg_compress_struct cinfo{};
  cinfo.err = &errors.Public;
  SetUpTestErrors(errors);
  // setjmp returns 0 on the way in; it returns 1 only when TestErrorExit jumps back, and then the
  // object is torn down and false returned.
  if (setjmp(errors.Jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  // Taken before jpeg_create_compress, so the measure includes the memory pools of the compress
  // object itself.
  const std::uint64_t heapBefore = HeapInUse();
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(raw.Width);
  cinfo.image_height = static_cast<JDIMENSION>(raw.Height);
  cinfo.input_components = raw.Components;
  cinfo.in_color_space = options.In;
  // jpeg_set_defaults picks its settings from in_color_space, so In must be set first, and
  // jpeg_set_colorspace after it overrides only the stored space.
  jpeg_set_defaults(&cinfo);
  if (options.Stored != JCS_UNKNOWN)
    jpeg_set_colorspace(&cinfo, options.Stored);
  if (!options.AdobeMarker)
    cinfo.write_Adobe_marker = FALSE;
  // The same DCT method as the program is needed for the byte-for-byte comparison in the encoding
  // tests.
  cinfo.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&cinfo, options.Quality, TRUE);
  if (options.Progressive)
    jpeg_simple_progression(&cinfo);
  // jpeg_start_compress allocates the working buffers, so the heap is measured straight after it.
  jpeg_start_compress(&cinfo, TRUE);
  if (options.LibjpegBytes)
    *options.LibjpegBytes = HeapInUse() - heapBefore;
  // Bytes per row; for example, width 37 with 3 components gives 111.
  const std::size_t stride = static_cast<std::size_t>(raw.Width) * raw.Components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(raw.Pixels.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

Bytes EncodeRaw(const TRaw& raw, const TEncodeOptions& options = {}) {
  // jpeg_mem_dest allocates the output buffer when given a null pointer, and EncodeRaw frees it
  // whether or not encoding succeeded.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeRawInto(raw, options, &buffer, &size);
  Bytes out;
  if (ok)
    out.assign(buffer, buffer + size);
  std::free(buffer);
  EXPECT_TRUE(ok) << "libjpeg could not encode the fixture";
  return out;
}

// Decodes with libjpeg's defaults and the program's fixed parameters, to Out (and, when
// quantising, libjpeg's 236-colour map). LibjpegBytes, when given, receives what libjpeg holds
// once decompression has started.
bool DecodeRawInto(const Bytes& file, J_COLOR_SPACE out, bool quantize, TRaw& raw,
                   std::uint64_t* libjpegBytes) {
  TTestErrors errors;
  jpeg_decompress_struct cinfo{};
  cinfo.err = &errors.Public;
  SetUpTestErrors(errors);
  if (setjmp(errors.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const std::uint64_t heapBefore = HeapInUse();
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  // Requires a whole image header. out_color_space and the DCT method can only be set after it and
  // before jpeg_start_decompress.
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = out;
  cinfo.dct_method = JDCT_FLOAT;
  if (quantize) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
  }
  jpeg_start_decompress(&cinfo);
  if (libjpegBytes)
    *libjpegBytes = HeapInUse() - heapBefore;
  raw.Width = static_cast<int>(cinfo.output_width);
  raw.Height = static_cast<int>(cinfo.output_height);
  // A quantised picture holds one colormap index per pixel, whatever the colour space.
  raw.Components = quantize ? 1 : cinfo.output_components;
  raw.Pixels.resize(static_cast<std::size_t>(raw.Width) * raw.Height * raw.Components);
  if (quantize) {
    for (int i = 0; i < cinfo.actual_number_of_colors; ++i) {
      // colormap has one row for each output component. For grey, last is 0, so all three entries
      // read row 0; for colour, the rows are 0, 1 and 2.
      const int last = cinfo.out_color_components - 1;
      raw.Colormap.push_back(
          {cinfo.colormap[0][i], cinfo.colormap[std::min(1, last)][i], cinfo.colormap[last][i]});
    }
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // A row starts at output_scanline * Width * Components bytes; for example, row 2 of a 61-wide
    // grey picture starts at 122.
    JSAMPROW row = raw.Pixels.data() +
                   static_cast<std::size_t>(cinfo.output_scanline) * raw.Width * raw.Components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

TRaw DecodeRaw(const Bytes& file, J_COLOR_SPACE out = JCS_RGB, bool quantize = false,
               std::uint64_t* libjpegBytes = nullptr) {
  TRaw raw;
  EXPECT_TRUE(DecodeRawInto(file, out, quantize, raw, libjpegBytes))
      << "libjpeg could not decode the fixture";
  return raw;
}

// ---- fixtures ----

// Our bitmap's blue-green-red rows as red-green-blue samples.
TRaw RgbOf(const TBitmap& bitmap) {
  // TBitmap rows are blue, green, red, so bytes 2, 1 and 0 of each pixel are taken in that order.
  TRaw raw{bitmap.Width(), bitmap.Height(), 3, {}, {}};
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x)
      raw.Pixels.insert(raw.Pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  return raw;
}

TRaw GreyPicture(int width, int height) {
  TRaw raw{width, height, 1, {}, {}};
  // A fixed seed makes the picture the same on every run. Each sample is a left-to-right ramp,
  // plus 3 per row, plus noise of 0 to 8, wrapped by & 255. With width 61 at x = 60, y = 0 the
  // ramp gives 255, and the noise wraps it to 0 to 7 or leaves it at 255. The width must be at
  // least 2, since the ramp divides by width - 1.
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      raw.Pixels.push_back(static_cast<std::uint8_t>(
          (x * 255 / (width - 1) + y * 3 + static_cast<int>(random() % 9)) & 255));
  return raw;
}

Bytes Encoded(const TBitmap& bitmap, int quality = 90) {
  Bytes out;
  // Encodes through the program's own memory encoder, so these are the bytes under test.
  EXPECT_TRUE(SaveJPEGToMemory(out, bitmap, quality));
  return out;
}

// Where the frame header's height and width are: after FF Cn, the length (2) and precision (1).
std::size_t FrameSizeOffset(const Bytes& file) {
  // The search starts after the start marker and knows only SOF0 and SOF2. The bound keeps the
  // four size bytes at i+5 to i+8 inside the file.
  for (std::size_t i = 2; i + 9 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2))
      return i + 5;
  ADD_FAILURE() << "no frame header";
  return 0;
}

std::size_t ScanStart(const Bytes& file) {
  // Finds the first start-of-scan marker; everything before it is headers and tables.
  for (std::size_t i = 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA)
      return i;
  ADD_FAILURE() << "no scan";
  return 0;
}

Bytes Patched(Bytes file, int width, int height) {
  // Sizes are big-endian, height before width; for example, 65500 is written as 0xFF, 0xDC.
  const std::size_t at = FrameSizeOffset(file);
  file[at] = static_cast<std::uint8_t>(height >> 8);
  file[at + 1] = static_cast<std::uint8_t>(height);
  file[at + 2] = static_cast<std::uint8_t>(width >> 8);
  file[at + 3] = static_cast<std::uint8_t>(width);
  return file;
}

TBitmap Decoded(const Bytes& file, bool quantize = false, const TAdmit& admit = {}) {
  TBitmap bitmap;
  // An empty TAdmit is passed by default, so nothing is asked before the decoder allocates.
  EXPECT_TRUE(LoadJPEGFromMemory(file.data(), file.size(), bitmap, quantize, admit));
  return bitmap;
}

// A 24-bit bitmap holds exactly these red-green-blue samples.
void ExpectSameAsRgb(const TBitmap& bitmap, const TRaw& rgb) {
  // ASSERT failures here leave only this helper, not the whole test.
  ASSERT_EQ(bitmap.BitsPerPixel(), 24);
  ASSERT_EQ(bitmap.Width(), rgb.Width);
  ASSERT_EQ(bitmap.Height(), rgb.Height);
  ASSERT_EQ(rgb.Components, 3);
  EXPECT_EQ(RgbOf(bitmap).Pixels, rgb.Pixels);
}

// An 8-bit bitmap holds these palette indices and libjpeg's colormap as its palette.
void ExpectSameAsQuantized(const TBitmap& bitmap, const TRaw& raw) {
  ASSERT_EQ(bitmap.BitsPerPixel(), 8);
  ASSERT_EQ(bitmap.Width(), raw.Width);
  ASSERT_EQ(bitmap.Height(), raw.Height);
  ASSERT_EQ(bitmap.Palette.size(), raw.Colormap.size());
  EXPECT_LE(bitmap.Palette.size(), 236u);
  for (std::size_t i = 0; i < raw.Colormap.size(); ++i) {
    // The expected palette entry is built blue first, from the colormap's red, green and blue,
    // with 0 in the fourth byte.
    const TRGBQuad expected{raw.Colormap[i][2], raw.Colormap[i][1], raw.Colormap[i][0], 0};
    ASSERT_EQ(bitmap.Palette[i], expected) << "entry " << i;
  }
  // Only Width bytes of each row are compared, so any padding at the end of a bitmap row is not
  // checked.
  for (int y = 0; y < raw.Height; ++y)
    ASSERT_EQ(0, std::memcmp(bitmap.ScanLine(y), raw.Pixels.data() + std::size_t(y) * raw.Width,
                             static_cast<std::size_t>(raw.Width)))
        << "row " << y;
}

// Turns the program-wide quantise-all setting off on destruction, so an assertion that ends a test
// early does not leave it on for later tests.
struct TQuantizeAllOff {
  ~TQuantizeAllOff() { SetQuantizeAllJPEG(false); }
};

// ---- decoding ----

TEST(JpegDecode, ColourFilesGiveLibjpegsRgbAsBlueGreenRed) {
  const TBitmap picture = test::MakePicture(37, 23, 3);
  const TRaw rgb = RgbOf(picture);
  TEncodeOptions progressive;
  progressive.Progressive = true;
  TEncodeOptions rgbStored; // three components kept as RGB (Adobe transform 0), no subsampling
  rgbStored.Stored = JCS_RGB;
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"4:2:0 baseline from SaveJPEG", Encoded(picture)},
      {"progressive 4:2:0 (block smoothing on)", EncodeRaw(rgb, progressive)},
      {"stored as RGB", EncodeRaw(rgb, rgbStored)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // An exact match: the program's bytes must equal libjpeg's own RGB decoding with the same
    // parameters.
    ExpectSameAsRgb(Decoded(c.File), DecodeRaw(c.File, JCS_RGB));
  }
}

TEST(JpegDecode, FileIsReadByItsUtf8Name) {
  test::TTempDir dir;
  const Bytes file = Encoded(test::MakePicture(20, 12));
  // The same name as the u16 string below, written as UTF-8 bytes.
  test::WriteFileBytes(dir / "bild \xC3\xA5\xC3\xA4\xC3\xB6.jpg", file);
  TBitmap bitmap;
  ASSERT_TRUE(LoadJPEGFile(dir.U16() + u"/bild åäö.jpg", bitmap));
  ExpectSameAsRgb(bitmap, DecodeRaw(file, JCS_RGB));
}

TEST(JpegDecode, GreyFilesGiveAtMost236GreyLevels) {
  // Brace initialisation sets only In, so the fixture is encoded from one grey component.
  const Bytes file = EncodeRaw(GreyPicture(61, 19), {JCS_GRAYSCALE});
  const TRaw reference = DecodeRaw(file, JCS_GRAYSCALE, true);
  for (bool quantize : {false, true}) {
    SCOPED_TRACE(quantize ? "quantising asked for" : "by default");
    // With or without a request to quantise, the grey file gives libjpeg's quantised grey picture
    // and palette.
    const TBitmap bitmap = Decoded(file, quantize);
    ExpectSameAsQuantized(bitmap, reference);
    for (const TRGBQuad& q : bitmap.Palette) {
      EXPECT_EQ(q.Red, q.Green);
      EXPECT_EQ(q.Green, q.Blue);
    }
  }
  EXPECT_GT(reference.Colormap.size(), 200u); // a grey ramp of many levels, not a handful
}

TEST(JpegDecode, QuantisingGivesLibjpegs236ColourPicture) {
  // Declared first, so its destructor runs after every check, even when one aborts.
  TQuantizeAllOff restore;
  const Bytes file = Encoded(test::MakePicture(45, 33, 5));
  const TRaw reference = DecodeRaw(file, JCS_RGB, true);
  ExpectSameAsQuantized(Decoded(file, true), reference);

  SetQuantizeAllJPEG(true);
  EXPECT_TRUE(QuantizeAllJPEG());
  ExpectSameAsQuantized(Decoded(file), reference);
  SetQuantizeAllJPEG(false);
  // Once the setting is off, the default decode gives full 24-bit colour again.
  EXPECT_EQ(Decoded(file).BitsPerPixel(), 24);
}

TEST(JpegDecode, CmykAndYcckFilesBecomeRgb) {
  // Four 16 x 16 squares of ink amounts (C, M, Y, K; 255 = full ink) and the colour each gives.
  struct TInk {
    std::uint8_t Ink[4];
    std::uint8_t Rgb[3];
  };
  // For the last square, red is (255-128)(255-128)/255 = 63.25, which rounds to 63; green is
  // 255*127/255 = 127; blue is (255-64)*127/255 = 95.1, which rounds to 95.
  const TInk inks[] = {
      {{255, 0, 0, 0}, {0, 255, 255}},    // cyan
      {{0, 0, 0, 255}, {0, 0, 0}},        // black
      {{0, 0, 0, 0}, {255, 255, 255}},    // white
      {{128, 0, 64, 128}, {63, 127, 95}}, // (255-C)(255-K)/255 and so on, rounded
  };
  const struct {
    const char* Name;
    J_COLOR_SPACE Stored;
    bool Adobe; // with the Adobe marker the file holds 255 - ink
  } cases[] = {
      {"CMYK, plain ink amounts", JCS_CMYK, false},
      {"CMYK with Adobe marker, inverted", JCS_CMYK, true},
      {"YCCK with Adobe marker, inverted", JCS_YCCK, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A 64 x 16 picture; x / 16 picks which of the four squares a column belongs to.
    TRaw cmyk{64, 16, 4, {}, {}};
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x)
        for (int k = 0; k < 4; ++k) {
          const std::uint8_t ink = inks[x / 16].Ink[k];
          cmyk.Pixels.push_back(c.Adobe ? static_cast<std::uint8_t>(255 - ink) : ink);
        }
    TEncodeOptions options;
    options.In = JCS_CMYK;
    options.Stored = c.Stored;
    options.AdobeMarker = c.Adobe;
    // Full quality keeps the compression loss within the tolerance of 2 checked below.
    options.Quality = 100;
    const TBitmap bitmap = Decoded(EncodeRaw(cmyk, options));
    ASSERT_EQ(bitmap.BitsPerPixel(), 24);
    ASSERT_EQ(bitmap.Width(), 64);
    for (int square = 0; square < 4; ++square) {
      // Samples the centre of each square, away from the edges where compression blends
      // neighbouring squares; pixel[2 - k] turns the bitmap's blue-green-red order into red,
      // green, blue.
      const std::uint8_t* pixel = bitmap.ScanLine(8) + 3 * (16 * square + 8);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(pixel[2 - k], inks[square].Rgb[k], 2)
            << "square " << square << " channel " << k;
    }
  }
}

TEST(JpegDecode, BadFilesFailAndLeaveTheBitmapEmpty) {
  const Bytes good = Encoded(test::MakePicture(16, 16));
  Bytes garbage(300);
  std::mt19937 random(11);
  for (auto& b : garbage)
    b = static_cast<std::uint8_t>(random());
  // libjpeg encodes two components in an unknown colour space; the program must refuse to load
  // such a file.
  TRaw twoComponents{16, 16, 2, Bytes(16 * 16 * 2, 100), {}};
  TEncodeOptions unknown;
  unknown.In = JCS_UNKNOWN;
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"empty", {}},
      {"garbage", garbage},
      {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'}},
      {"start marker only", Bytes{0xFF, 0xD8}},
      {"cut inside the frame header",
       Bytes(good.begin(), good.begin() + FrameSizeOffset(good) + 2)},
      {"cut before the first scan", Bytes(good.begin(), good.begin() + ScanStart(good))},
      {"width 0", Patched(good, 0, 16)},
      {"two components", EncodeRaw(twoComponents, unknown)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The bitmap starts with a picture and a palette, so the checks below prove that a failure
    // clears both.
    TBitmap bitmap = test::MakePicture(5, 5);
    bitmap.Palette.resize(3);
    EXPECT_FALSE(LoadJPEGFromMemory(c.File.data(), c.File.size(), bitmap));
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_TRUE(bitmap.Palette.empty());
  }

  test::TTempDir dir;
  test::WriteFileBytes(dir / "empty.jpg", {});
  // The empty name makes the path the directory itself.
  for (const char* name : {"empty.jpg", "missing.jpg", ""}) {
    SCOPED_TRACE(name);
    TBitmap bitmap = test::MakePicture(5, 5);
    EXPECT_FALSE(LoadJPEGFile(dir.U16() + u"/" + test::U16(name), bitmap));
    EXPECT_TRUE(bitmap.Empty());
  }
}

TEST(JpegDecode, FileCutInItsScanDecodesAsLibjpegFillsItIn) {
  const TBitmap picture = test::MakePicture(64, 64, 9);
  TEncodeOptions progressive;
  progressive.Progressive = true;
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"baseline", Encoded(picture)},
      {"progressive", EncodeRaw(RgbOf(picture), progressive)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t scan = ScanStart(c.File);
    // Keeps the headers and half of the scan data.
    const Bytes cut(c.File.begin(), c.File.begin() + scan + (c.File.size() - scan) / 2);
    const TBitmap bitmap = Decoded(cut);
    // The program must not fail on a cut file: it gives the same bytes as libjpeg, which fills in
    // the missing data.
    ExpectSameAsRgb(bitmap, DecodeRaw(cut, JCS_RGB));
  }
  // The baseline file's first rows were complete before the cut and come out as in the whole file.
  const std::size_t scan = ScanStart(cases[0].File);
  const Bytes cut(cases[0].File.begin(),
                  cases[0].File.begin() + scan + (cases[0].File.size() - scan) / 2);
  const TBitmap whole = Decoded(cases[0].File), part = Decoded(cut);
  for (int y = 0; y < 8; ++y)
    EXPECT_EQ(0, std::memcmp(whole.ScanLine(y), part.ScanLine(y), 64 * 3)) << "row " << y;
}

// ---- memory asked for before it is taken ----

struct TAdmitCall {
  int Calls = 0, Width = 0, Height = 0, BitsPerPixel = 0;
  std::uint64_t ReaderBytes = 0;
};

TAdmit Recorder(TAdmitCall& call, bool answer) {
  // The lambda captures call by reference, so call must outlive the TAdmit. Each call adds one to
  // Calls, keeps the latest arguments, and returns the fixed answer.
  return [&call, answer](int w, int h, int bits, std::uint64_t bytes) {
    call = {call.Calls + 1, w, h, bits, bytes};
    return answer;
  };
}

TEST(JpegDecode, AdmitIsToldSizeDepthAndWhatLibjpegWillHold) {
  const TBitmap picture = test::MakePicture(640, 480, 2);
  TEncodeOptions progressive;
  progressive.Progressive = true;
  const Bytes baseline = Encoded(picture);
  const Bytes multiScan = EncodeRaw(RgbOf(picture), progressive);
  const Bytes grey = EncodeRaw(GreyPicture(640, 480), {JCS_GRAYSCALE});
  const struct {
    const char* Name;
    const Bytes& File;
    bool Quantize;
    int BitsPerPixel;
    J_COLOR_SPACE Out;
  } cases[] = {
      {"baseline colour", baseline, false, 24, JCS_RGB},
      {"progressive colour: all coefficients held", multiScan, false, 24, JCS_RGB},
      {"two-pass quantising: the whole picture held", baseline, true, 8, JCS_RGB},
      {"grey", grey, false, 8, JCS_GRAYSCALE},
  };
  bool unmeasured = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAdmitCall call;
    Decoded(c.File, c.Quantize, Recorder(call, true));
    EXPECT_EQ(call.Calls, 1);
    EXPECT_EQ(call.Width, 640);
    EXPECT_EQ(call.Height, 480);
    EXPECT_EQ(call.BitsPerPixel, c.BitsPerPixel);
    // What libjpeg really took, measured on the heap around the same decoding done directly.
    std::uint64_t real = 0;
    // The grey case also reports 8 bits, so its reference decode quantises too, like the program's
    // grey path.
    DecodeRaw(c.File, c.Out, c.BitsPerPixel == 8, &real);
    if (real == 0) {
      unmeasured = true;
    } else {
      // The estimate must cover what libjpeg really took, and be no more than twice that plus 128
      // KiB.
      EXPECT_GE(call.ReaderBytes, real);
      EXPECT_LE(call.ReaderBytes, real * 2 + 128 * 1024) << "real " << real;
    }
  }

  TAdmitCall refused;
  TBitmap bitmap = test::MakePicture(3, 3);
  // A refusal from Admit makes the load fail and leaves the bitmap empty.
  EXPECT_FALSE(LoadJPEGFromMemory(baseline.data(), baseline.size(), bitmap, false,
                                  Recorder(refused, false)));
  EXPECT_EQ(refused.Calls, 1);
  EXPECT_TRUE(bitmap.Empty());
  // The skip comes last, so every other check above has already been counted.
  if (unmeasured)
    GTEST_SKIP() << "the heap can't be measured here (a sanitizer's allocator): what libjpeg "
                    "really took was not compared";
}

// The file with an EXIF block after its start marker that holds only the orientation.
Bytes WithOrientation(const Bytes& file, int orientation) {
  // A little-endian TIFF block whose first IFD, at offset 8, has one entry: tag 0x0112, type 3,
  // count 1, with its value in the first byte of the value field.
  const Bytes exif = {'E',
                      'x',
                      'i',
                      'f',
                      0,
                      0, // the block's name
                      'I',
                      'I',
                      42,
                      0,
                      8,
                      0,
                      0,
                      0, // TIFF header
                      1,
                      0, // one entry:
                      0x12,
                      0x01,
                      3,
                      0,
                      1,
                      0,
                      0,
                      0, // orientation, 1 short
                      static_cast<std::uint8_t>(orientation),
                      0,
                      0,
                      0, // its value
                      0,
                      0,
                      0,
                      0}; // no next IFD
  // The segment length counts its own two bytes: 32 bytes of block plus 2 gives 34.
  const std::size_t length = exif.size() + 2;
  // The APP1 segment goes straight after the two-byte start marker, ahead of every other segment.
  Bytes out(file.begin(), file.begin() + 2);
  out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length)});
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), file.begin() + 2, file.end());
  return out;
}

// Turned as it is decoded, every kind of file in every orientation gives the bytes of the stored
// picture turned afterwards, on sides that are no multiple of the band and with row groups of 16
// (4:2:0) and 8 (grey, CMYK) rows; Admit is given the upright sides, and the band of stored rows
// that a quarter turn takes among the reader's bytes.
TEST(JpegDecode, TurningWhileDecodingGivesTheTurnedPicturesBytes) {
  const TBitmap picture = test::MakePicture(53, 37, 4);
  TRaw cmyk{53, 37, 4, {}, {}};
  for (int i = 0; i < 53 * 37 * 4; ++i)
    cmyk.Pixels.push_back(static_cast<std::uint8_t>(i * 7 % 251));
  TEncodeOptions asCmyk;
  asCmyk.In = JCS_CMYK;
  asCmyk.Stored = JCS_YCCK;
  TEncodeOptions progressive;
  progressive.Progressive = true;
  const struct {
    const char* Name;
    Bytes File;
    bool Quantize;
  } cases[] = {
      {"colour", Encoded(picture), false},
      {"progressive colour", EncodeRaw(RgbOf(picture), progressive), false},
      {"quantised colour", Encoded(picture), true},
      {"grey", EncodeRaw(GreyPicture(53, 37), {JCS_GRAYSCALE}), false},
      {"YCCK", EncodeRaw(cmyk, asCmyk), false},
  };
  for (const auto& c : cases) {
    // Orientation 1 comes first in the loop, so this is set before any turned case reads it.
    std::uint64_t uprightBytes = 0; // the reader's bytes at orientation 1
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << c.Name << ", orientation " << orientation);
      const Bytes file = WithOrientation(c.File, orientation);
      TBitmap expected, turned;
      TJpegMarkers markers;
      // The reference decode neither asks Admit nor turns; it is turned afterwards with
      // TurnUpright.
      ASSERT_TRUE(LoadJPEGFromMemory(file.data(), file.size(), expected, c.Quantize, {}, &markers));
      ASSERT_EQ(markers.Orientation, orientation);
      ASSERT_EQ(expected.Width(), 53);
      TurnUpright(expected, orientation);
      TAdmitCall call;
      ASSERT_TRUE(LoadJPEGFromMemory(file.data(), file.size(), turned, c.Quantize,
                                     Recorder(call, true), &markers, true));
      EXPECT_EQ(call.Width, expected.Width());
      EXPECT_EQ(call.Height, expected.Height());
      if (orientation == 1)
        uprightBytes = call.ReaderBytes;
      // Sixteen stored rows of the 53-wide picture; for example, 16 * 53 * 3 = 2544 bytes at 24
      // bits and 848 at 8 bits.
      const auto bandBytes = static_cast<std::uint64_t>(16 * 53 * expected.BitsPerPixel() / 8);
      if (SwapsSides(orientation))
        EXPECT_GE(call.ReaderBytes, uprightBytes + bandBytes);
      else
        EXPECT_EQ(call.ReaderBytes, uprightBytes);
      ASSERT_EQ(turned.Width(), expected.Width());
      ASSERT_EQ(turned.Height(), expected.Height());
      ASSERT_EQ(turned.BitsPerPixel(), expected.BitsPerPixel());
      EXPECT_EQ(turned.Palette, expected.Palette);
      const auto rowBytes = static_cast<std::size_t>(turned.Width() * turned.BitsPerPixel() / 8);
      for (int y = 0; y < turned.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(turned.ScanLine(y), expected.ScanLine(y), rowBytes))
            << "row " << y;
    }
  }
}

TEST(JpegDecode, HugeClaimedSizeIsRefusedBeforeAnythingIsAllocated) {
  const TBitmap picture = test::MakePicture(16, 16);
  TEncodeOptions progressive;
  progressive.Progressive = true;
  const struct {
    const char* Name;
    Bytes File;
    std::uint64_t AtLeast;
  } cases[] = {
      // an iMCU row: 16 rows of luminance and 8 of each chroma at half width
      {"baseline", Patched(Encoded(picture), 65500, 65500), 65500ull * 24},
      // 8188 x 8188 luminance blocks and a quarter of that for each chroma, 128 bytes a block
      {"progressive", Patched(EncodeRaw(RgbOf(picture), progressive), 65500, 65500),
       8188ull * 8188 * 128 * 3 / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAdmitCall call;
    TBitmap bitmap;
    EXPECT_FALSE(
        LoadJPEGFromMemory(c.File.data(), c.File.size(), bitmap, false, Recorder(call, false)));
    EXPECT_EQ(call.Calls, 1);
    EXPECT_EQ(call.Width, 65500);
    EXPECT_EQ(call.Height, 65500);
    EXPECT_EQ(call.BitsPerPixel, 24);
    EXPECT_GE(call.ReaderBytes, c.AtLeast);
    EXPECT_TRUE(bitmap.Empty());
  }
}

// ---- encoding ----

TEST(JpegEncode, BlueGreenRedRowsGiveTheBytesOfRgbRows) {
  const TBitmap picture = test::MakePicture(37, 23, 4);
  // The program's bytes must equal libjpeg's at every quality, the extremes 1 and 100 included.
  for (int quality : {1, 50, 75, 90, 100}) {
    SCOPED_TRACE(quality);
    TEncodeOptions options;
    options.Quality = quality;
    const Bytes ours = Encoded(picture, quality);
    EXPECT_EQ(ours, EncodeRaw(RgbOf(picture), options));
  }

  // The file written through stdio is the same as the one made in memory.
  test::TTempDir dir;
  test::SaveJPEGFile(dir / "a.jpg", picture, 80);
  EXPECT_EQ(test::ReadFileBytes(dir / "a.jpg"), Encoded(picture, 80));
}

struct THeader {
  bool Jfif = false, Progressive = false;
  J_COLOR_SPACE Space = JCS_UNKNOWN;
  int Components = 0;
};

// Reads only the header fields and tears the object down; no image data is decoded.
bool ReadHeader(const Bytes& file, THeader& header) {
  TTestErrors errors;
  jpeg_decompress_struct cinfo{};
  cinfo.err = &errors.Public;
  SetUpTestErrors(errors);
  if (setjmp(errors.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  header.Jfif = cinfo.saw_JFIF_marker;
  header.Progressive = cinfo.progressive_mode;
  header.Space = cinfo.jpeg_color_space;
  header.Components = cinfo.num_components;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

TEST(JpegEncode, FileIsBaselineYCbCrJfif) {
  const Bytes file = Encoded(test::MakePicture(40, 30), 85);
  THeader header;
  ASSERT_TRUE(ReadHeader(file, header));
  EXPECT_TRUE(header.Jfif);
  EXPECT_FALSE(header.Progressive);
  EXPECT_EQ(header.Space, JCS_YCbCr);
  EXPECT_EQ(header.Components, 3);
  // FrameSizeOffset points 5 bytes past the marker's 0xFF, so 4 bytes back is the marker's second
  // byte: C0 for baseline, C2 for progressive.
  EXPECT_EQ(file[FrameSizeOffset(file) - 4], 0xC0); // SOF0: baseline
}

TEST(JpegEncode, QualityIsClampedTo1Through100) {
  const TBitmap picture = test::MakePicture(24, 24);
  const struct {
    int Asked, Given;
  } cases[] = {{-40, 1}, {0, 1}, {1, 1}, {80, 80}, {100, 100}, {101, 100}, {1000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Asked);
    // Reset, so a call that never reached libjpeg would leave 0 and fail the check.
    QualityGivenToLibjpeg = 0;
    Encoded(picture, c.Asked);
    EXPECT_EQ(QualityGivenToLibjpeg, c.Given);
  }
  // The clamped quality really reaches the encoder: the two extremes give different files.
  EXPECT_NE(Encoded(picture, 1), Encoded(picture, 100));
}

TEST(JpegEncode, NarrowerPicturesAreWidenedOnACopy) {
  TBitmap paletted;
  paletted.SetSize(19, 11, 8);
  for (int i = 0; i < 256; ++i)
    paletted.Palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                static_cast<std::uint8_t>(i * 7), 0});
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 19; ++x)
      paletted.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 13 + y);
  TBitmap wide = paletted;
  wide.ConvertTo24Bit();
  // An 8-bit paletted picture encodes to the same bytes as its 24-bit copy, and the bitmap passed
  // in stays 8-bit.
  EXPECT_EQ(Encoded(paletted), Encoded(wide));
  EXPECT_EQ(paletted.BitsPerPixel(), 8);
}

TEST(JpegEncode, FailuresGiveFalse) {
  const TBitmap empty;
  Bytes out{1, 2, 3};
  // A failed encode also clears the output vector.
  EXPECT_FALSE(SaveJPEGToMemory(out, empty, 90));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(SaveJPEG(nullptr, test::MakePicture(4, 4), 90));

  test::TTempDir dir;
  std::FILE* file = std::fopen((dir / "empty.jpg").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(SaveJPEG(file, empty, 90));
  std::fclose(file);

  // A device that is always full: the flush at the end fails.
  file = std::fopen("/dev/full", "wb");
  // Where /dev/full cannot be opened, this check is not made.
  if (file) {
    EXPECT_FALSE(SaveJPEG(file, test::MakePicture(64, 64), 90));
    std::fclose(file);
  }
}

TEST(JpegEncode, EncoderBytesCoverWhatLibjpegHolds) {
  for (int width : {8, 333, 4000}) {
    SCOPED_TRACE(width);
    std::uint64_t real = 0;
    TEncodeOptions options;
    options.LibjpegBytes = &real;
    EncodeRaw(RgbOf(test::MakePicture(width, 16)), options);
    // One unmeasurable width means none can be measured, so the whole test is skipped there.
    if (real == 0)
      GTEST_SKIP() << "the heap can't be measured here (a sanitizer's allocator)";
    // The program's estimate must cover what libjpeg took, and be no more than twice that plus 64
    // KiB.
    EXPECT_GE(JPEGEncoderBytes(width), real);
    EXPECT_LE(JPEGEncoderBytes(width), real * 2 + 64 * 1024) << "real " << real;
  }
}

} // namespace
} // namespace quintaro
