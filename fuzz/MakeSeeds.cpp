// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzzers' seed inputs: small BMP files of every header form, depth and compression
// made with the tests' BMP builder, JPEG files of every kind the reader takes, PNG and TIFF files
// of every colour type and layout made by libpng and libtiff, INI texts, and WebP, HEIC and AVIF
// files made with their libraries' encoders, and the camera data of the writers' target.
// Usage: make_fuzz_seeds DIR (writes DIR/bmp, DIR/jpeg, DIR/png, DIR/tiff, DIR/ini, DIR/webp,
// DIR/heif and DIR/write).
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "formats/HeifFile.h"
#include "fuzz/Seeds.h"
#include "tests/BmpBuilder.h"
#include "tests/PngBuilder.h"
#include <tiffio.h>

using namespace quintaro;
using namespace quintaro::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Writes the whole buffer in one call and checks the stream only afterwards. A failed open or a
// short write both end the program with status 1, so no seed directory is left half written
// without notice.
void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Small, varied pixel bytes: a different value at every position.
Bytes Pattern(std::size_t size, unsigned seed) {
  // Each byte is i*37 + seed*11 + (i >> 3) cut to eight bits. With seed 8, byte 0 is 88 and byte 1
  // is 125, so neighbouring bytes differ, and so do buffers made with different seeds.
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 37 + seed * 11 + (i >> 3));
  return bytes;
}

std::vector<TRGBQuad> Palette(std::size_t count) {
  // Entry i gets (i*5, 255 - i, i*13, 0) cut to eight bits. Even in a 256-entry palette the middle
  // component is distinct for every entry, and the last field stays 0.
  std::vector<TRGBQuad> palette(count);
  for (std::size_t i = 0; i < count; ++i)
    palette[i] = TRGBQuad{static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(i * 13), 0};
  return palette;
}

std::size_t Stride(int width, int bits) {
  // A BMP row is its bits rounded up to a multiple of 32, given in bytes. For width 5 at 24 bits,
  // 120 bits become 128, which is 16 bytes: one byte of padding after the 15 pixel bytes. At 1
  // bit, the 5 bits still take a 4-byte row.
  return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
}

void MakeBmpSeeds(const std::filesystem::path& dir) {
  // The running number is shared by every file this call writes, so names sort in the order the
  // seeds are made and no two collide.
  int n = 0;
  auto put = [&](const std::string& name, const TBmpFields& f) {
    Write(dir / (std::to_string(n++) + "-" + name + ".bmp"), BuildBmp(f));
  };
  // Every plain depth, bottom-up, and one top-down.
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    TBmpFields f;
    f.Width = 5;
    f.Height = 3;
    f.Bits = static_cast<std::uint16_t>(bits);
    // Depths of 8 bits or fewer get a full palette of 1 << bits entries: 2, 16 or 256 colours.
    if (bits <= 8)
      f.Palette = Palette(std::size_t{1} << bits);
    // The buffer is exactly the padded size of 3 rows, so the pixel data neither falls short nor
    // runs over.
    f.Pixels = Pattern(Stride(5, bits) * 3, static_cast<unsigned>(bits));
    put("plain-" + std::to_string(bits), f);
  }
  {
    TBmpFields f;
    f.Width = 4;
    // A negative height stores the rows top to bottom. The pixels are still two rows of Stride(4,
    // 24).
    f.Height = -2;
    f.Pixels = Pattern(Stride(4, 24) * 2, 1);
    put("top-down-24", f);
  }
  {
    // The core form: 16-bit sizes, 3-byte palette entries.
    TBmpFields f;
    f.HeaderSize = 12;
    f.Width = 3;
    f.Height = 3;
    f.Bits = 8;
    f.Palette = Palette(256);
    f.Pixels = Pattern(Stride(3, 8) * 3, 2);
    put("core-8", f);
  }
  {
    // Fewer colours than the depth allows, said and not said.
    TBmpFields f;
    f.Width = 6;
    f.Height = 2;
    f.Bits = 8;
    // The first file declares 7 colours in ColorsUsed. The second writes the same 7-entry palette
    // with ColorsUsed 0, so the palette is shorter than the 256 the depth allows and no field says
    // so.
    f.ColorsUsed = 7;
    f.Palette = Palette(7);
    f.Pixels = Pattern(Stride(6, 8) * 2, 3);
    put("colors-used-8", f);
    f.ColorsUsed = 0;
    put("short-palette-8", f);
  }
  // Bit fields after a 40-byte header and inside the longer headers.
  for (std::uint32_t header : {40u, 52u, 56u, 108u, 124u}) {
    // The loop runs over five header sizes. Each pass writes a 16-bit and a 32-bit file with
    // compression 3 and explicit masks, except as changed below.
    TBmpFields f;
    f.HeaderSize = header;
    f.Width = 3;
    f.Height = 2;
    f.Bits = 16;
    f.Compression = 3;
    f.Masks = {0xF800, 0x07E0, 0x001F, 0};
    // The fourth, zero mask is dropped for the 40-byte header, so only three masks follow it; the
    // longer headers keep four.
    if (header == 40)
      f.Masks.resize(3);
    f.Pixels = Pattern(Stride(3, 16) * 2, header);
    put("bitfields-16-h" + std::to_string(header), f);
    f.Bits = 32;
    // The 32-bit pass reuses f. At header 40 it switches to compression 6 and keeps all four
    // masks, while the longer headers stay at compression 3. Pattern gets header + 1, so its bytes
    // differ from the 16-bit file's.
    f.Compression = header == 40 ? 6 : 3;
    f.Masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    f.Pixels = Pattern(Stride(3, 32) * 2, header + 1);
    put("bitfields-32-h" + std::to_string(header), f);
  }
  {
    // Run-length compression: runs, absolute runs, a delta, ends of line and of bitmap.
    TBmpFields f;
    f.Width = 8;
    f.Height = 4;
    f.Bits = 8;
    // With compression 1, Pixels hold the run-length stream built below in place of raw rows. The
    // 16-entry palette covers every index the runs use, 1 to 9.
    f.Compression = 1;
    f.Palette = Palette(16);
    f.Pixels = TRleStream()
                   .Run(3, 1)
                   .Absolute({2, 3, 4, 5, 6})
                   .EndOfLine()
                   .Delta(2, 1)
                   .Run(4, 7)
                   .EndOfLine()
                   .Run(8, 9)
                   .EndOfBitmap()
                   .Bytes;
    put("rle8", f);
    // The 4-bit variant reuses f and its 16-entry palette. It switches to compression 2 and builds
    // the stream with TRleStream(true); each run value such as 0x12 holds two 4-bit indices, both
    // below 16.
    f.Bits = 4;
    f.Compression = 2;
    f.Pixels = TRleStream(true)
                   .Run(5, 0x12)
                   .Absolute({3, 4, 5})
                   .EndOfLine()
                   .Run(8, 0x56)
                   .EndOfLine()
                   .Delta(1, 1)
                   .Run(2, 0x77)
                   .EndOfLine()
                   .EndOfBitmap()
                   .Bytes;
    put("rle4", f);
  }
  {
    // A valid file without a picture, and pixels at a later offset.
    TBmpFields f;
    // Width 0 with height 5 and no Pixels gives a file with no pixel data at all.
    f.Width = 0;
    f.Height = 5;
    put("zero-width", f);
    f.Width = 2;
    f.Height = 2;
    // OffBits 80 puts the pixels at byte 80. Every other field of f carries over from the
    // zero-width file, apart from Width and Height, which are reset just above.
    f.OffBits = 80;
    f.Pixels = Pattern(Stride(2, 24) * 2, 4);
    put("gap-24", f);
  }
}

// Public must stay the first member. libjpeg holds only a pointer to it in cinfo->err, and
// JpegError casts that pointer back to the whole struct to reach Jump.
struct TJpegErrors {
  jpeg_error_mgr Public;
  std::jmp_buf Jump;
};

// This is installed as error_exit, which libjpeg expects never to return. It jumps back to the
// setjmp in EncodeJpeg, so the failure is reported there rather than by libjpeg's default exit.
[[noreturn]] void JpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TJpegErrors*>(cinfo->err)->Jump, 1);
}

// One encoding recipe. The fields are filled by position in MakeJpegSeeds, so their order here
// fixes what each initialiser list means. In and Components describe the input rows, Stored is the
// colour space written to the file, and Restart is the restart interval, where 0 means none.
struct TJpegKind {
  const char* Name;
  J_COLOR_SPACE In;
  int Components;
  J_COLOR_SPACE Stored; // JCS_UNKNOWN: libjpeg's choice
  bool Progressive = false, Arithmetic = false, NoAdobe = false, FullChroma = false;
  int Restart = 0;
};

Bytes EncodeJpeg(const TJpegKind& kind, int width, int height) {
  TJpegErrors errors;
  jpeg_compress_struct cinfo{};
  cinfo.err = jpeg_std_error(&errors.Public);
  errors.Public.error_exit = JpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The jump target is set before jpeg_create_compress. Any libjpeg error from creation to finish
  // lands here, frees the compressor and ends the program with status 1.
  if (setjmp(errors.Jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fprintf(stderr, "cannot encode %s\n", kind.Name);
    std::exit(1);
  }
  jpeg_create_compress(&cinfo);
  // libjpeg grows buffer itself and reports its final length in size once compression finishes.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = kind.Components;
  // Input components and colour space must be set before jpeg_set_defaults, which picks the stored
  // colour space and sampling from them. The calls that follow then override those defaults.
  cinfo.in_color_space = kind.In;
  jpeg_set_defaults(&cinfo);
  if (kind.Stored != JCS_UNKNOWN)
    jpeg_set_colorspace(&cinfo, kind.Stored);
  if (kind.NoAdobe)
    cinfo.write_Adobe_marker = FALSE;
  if (kind.FullChroma)
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  cinfo.restart_interval = static_cast<unsigned>(kind.Restart);
  cinfo.arith_code = kind.Arithmetic ? TRUE : FALSE;
  // Quality 75 is forced into baseline tables. Progression is set after the colour space because
  // its scan script depends on the number of components.
  jpeg_set_quality(&cinfo, 75, TRUE);
  if (kind.Progressive)
    jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Rows lie one after another with no padding, width * Components bytes each; for 19 by 13 RGB,
  // scanline 2 starts at byte 114. Neither 19 nor 13 is a multiple of 8, so the last blocks of
  // each row and column are partial.
  const Bytes pixels = Pattern(static_cast<std::size_t>(width) * height * kind.Components, 7);
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines takes a non-const row pointer, so const is cast away to pass rows of
    // the const buffer; the encoder reads from them.
    JSAMPROW row = const_cast<JSAMPROW>(
        pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * width * kind.Components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The library's buffer is copied and then released with free, since jpeg_mem_dest allocates it
  // with malloc.
  Bytes bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// One marker segment: FF Code, its length, Name (with the zero it ends with) and Payload.
Bytes Segment(std::uint8_t code, const std::string& name, const Bytes& payload) {
  // The length field counts its own two bytes, the name and the payload, but not the FF and code
  // bytes, and it must stay below 65536 to fit. An EXIF segment with a two-entry Tiff block gives
  // 2 + 6 + 38 = 46, written 00 2E.
  const std::size_t length = 2 + name.size() + payload.size();
  Bytes s = {0xFF, code, static_cast<std::uint8_t>(length >> 8),
             static_cast<std::uint8_t>(length & 0xFF)};
  s.insert(s.end(), name.begin(), name.end());
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// Jpeg with Segments put right after its start marker.
Bytes Spliced(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  // The encoder's start marker, its first two bytes, stays in front. The new segments go before
  // every segment the encoder wrote.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const Bytes& s : segments)
    out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A little-endian TIFF block of one IFD: (tag, type, value) entries of one value each.
Bytes Tiff(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  // The header holds the little-endian byte order mark, 42, and offset 8, which points to the IFD
  // right after the header.
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Appends v little-endian in the given number of bytes; any higher bits are dropped.
  const auto put = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // The block takes 14 + 12 * entries bytes: two for the count, twelve per entry and four for the
  // next-IFD offset. 300 entries make 3614 bytes.
  put(static_cast<std::uint32_t>(entries.size()), 2);
  for (const auto& [tag, type, value] : entries) {
    put(tag, 2);
    put(type, 2);
    // Every entry has count 1 and its value inline in the 4-byte field. The value is written
    // little-endian, so a SHORT value sits in the first two bytes.
    put(1, 4);
    put(value, 4);
  }
  // Offset 0 means no further IFD follows.
  put(0, 4);
  return b;
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Camera data as other programs write it, where a conversion once left it wrong or dropped it
// without a word: several orientation entries, one stored as a LONG, a directory Exiv2 refuses
// for its size, an XMP packet Exiv2 refuses, extended XMP; and a CMYK file whose profile is a
// CMYK header and nothing more.
void MakeCameraDataSeeds(const std::filesystem::path& dir, const Bytes& colour, const Bytes& cmyk) {
  // The explicit lengths keep the embedded zero bytes that a plain C string would cut off: 6 bytes
  // for the EXIF name and 29 for the XMP namespace with its terminator.
  const std::string exif("Exif\0\0", 6), xmp("http://ns.adobe.com/xap/1.0/\0", 29);
  std::vector<std::array<std::uint32_t, 3>> many;
  // 300 SHORT entries with tags 0xC000 to 0xC12B, each valued at the tag's low byte.
  for (std::uint32_t tag = 0xC000; tag < 0xC000 + 300; ++tag)
    many.push_back({tag, 3, tag & 0xFF});
  // The Description tag is left open after the last namespace. Each seed closes it itself, either
  // with ">" and elements or with " attr=\"...\">".
  const std::string rdf = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                          "<rdf:Description rdf:about=\"\" "
                          "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
                          "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"";
  const std::string end = "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  // The extension payload is the 32-character GUID that HasExtendedXMP names below, then 0,0,0,10
  // and 0,0,0,0, then 10 'x' bytes. The first four-byte number, read big-endian, equals the length
  // of the data that follows.
  Bytes extension = Text(guid);
  extension.insert(extension.end(), {0, 0, 0, 10, 0, 0, 0, 0});
  extension.insert(extension.end(), 10, 'x');
  // A 128-byte header of zeros, except for its big-endian size 128 in the first four bytes, "CMYK"
  // at offset 16 and "acsp" at offset 36. Nothing follows it.
  Bytes header(128, 0);
  header[3] = 128;
  std::memcpy(header.data() + 16, "CMYK", 4);
  std::memcpy(header.data() + 36, "acsp", 4);
  // The two bytes before the header number this chunk 1 of 1.
  Bytes iccChunk = {1, 1};
  iccChunk.insert(iccChunk.end(), header.begin(), header.end());
  // Picture refers to colour or cmyk, which outlive the array, so the two encoded files serve
  // every seed that uses them.
  const struct {
    const char* Name;
    const Bytes& Picture;
    std::vector<Bytes> Segments;
  } seeds[] = {
      {"exif-two-orientations",
       colour,
       {Segment(0xE1, exif, Tiff({{0x0112, 3, 6}, {0x0112, 3, 7}}))}},
      {"exif-long-orientation", colour, {Segment(0xE1, exif, Tiff({{0x0112, 4, 6}}))}},
      {"exif-300-entries", colour, {Segment(0xE1, exif, Tiff(many))}},
      {"xmp-twice",
       colour,
       {Segment(0xE1, xmp,
                Text(rdf +
                     "><exif:Orientation>1</exif:Orientation>"
                     "<exif:Orientation>1</exif:Orientation>" +
                     end))}},
      {"xmp-extended",
       colour,
       {Segment(0xE1, xmp, Text(rdf + " xmpNote:HasExtendedXMP=\"" + guid + "\">" + end)),
        Segment(0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35), extension)}},
      {"cmyk-profile-header", cmyk, {Segment(0xE2, std::string("ICC_PROFILE\0", 12), iccChunk)}},
  };
  // These six seeds are numbered 13 to 18.
  int n = 13; // after the seeds kept as they were written once
  for (const auto& seed : seeds)
    Write(dir / (std::to_string(n++) + "-" + seed.Name + ".jpg"),
          Spliced(seed.Picture, seed.Segments));
}

void MakeJpegSeeds(const std::filesystem::path& dir) {
  // Fields go by position: Name, In, Components, Stored, then Progressive, Arithmetic, NoAdobe,
  // FullChroma and Restart. So "restarts" needs four falses before its interval of 1, and
  // "cmyk-plain" sets only NoAdobe.
  const TJpegKind kinds[] = {
      {"baseline-420", JCS_RGB, 3, JCS_UNKNOWN},
      {"baseline-444", JCS_RGB, 3, JCS_UNKNOWN, false, false, false, true},
      {"progressive", JCS_RGB, 3, JCS_UNKNOWN, true},
      {"arithmetic", JCS_RGB, 3, JCS_UNKNOWN, false, true},
      {"restarts", JCS_RGB, 3, JCS_UNKNOWN, false, false, false, false, 1},
      {"grey", JCS_GRAYSCALE, 1, JCS_UNKNOWN},
      {"grey-progressive", JCS_GRAYSCALE, 1, JCS_UNKNOWN, true},
      {"rgb-stored", JCS_RGB, 3, JCS_RGB},
      {"cmyk-adobe", JCS_CMYK, 4, JCS_CMYK},
      {"cmyk-plain", JCS_CMYK, 4, JCS_CMYK, false, false, true},
      {"ycck", JCS_CMYK, 4, JCS_YCCK},
  };
  int n = 0;
  for (const TJpegKind& kind : kinds)
    Write(dir / (std::to_string(n++) + "-" + kind.Name + ".jpg"), EncodeJpeg(kind, 19, 13));
  // kinds[0] and kinds[8] are baseline-420 and cmyk-adobe, so reordering the list changes which
  // pictures the camera-data seeds are built on. The pictures are encoded again here, not read
  // back from the files just written.
  MakeCameraDataSeeds(dir, EncodeJpeg(kinds[0], 19, 13), EncodeJpeg(kinds[8], 19, 13));
}

void MakeIniSeeds(const std::filesystem::path& dir) {
  // "section\0key\0value\0text", as the INI fuzz target splits its input.
  using namespace std::string_literals;
  // The s suffix keeps the embedded zero bytes, where a plain literal would end at the first one.
  // A literal is split wherever "\0" comes before a digit, so the digit is not read as part of an
  // octal escape; "\01" would be a single byte.
  const std::string seeds[] = {
      "Main\0Size\0"
      "1920\0[Main]\nSize=1280\nQuality=80\n"s,
      "Main\0Quality\0"
      "85\0; settings\r\n[main]\r\n  quality = \"70\" \r\n\r\n[Other]\r\nx=1\r\n"s,
      "New\0Key\0value with = sign\0\xEF\xBB\xBF[Main]\nReadBMP=1\nWriteBMP='0'"s,
      "Main\0WriteBMP\0"
      "1\0[Main]\n[Main]\nWriteBMP=0\n\xFF\xFEstray\n[ Other ]\nkey\n"s,
  };
  int n = 0;
  // The files are named 0.ini to 3.ini.
  for (const std::string& seed : seeds)
    Write(dir / (std::to_string(n++) + ".ini"), Bytes(seed.begin(), seed.end()));
}

void MakePngSeeds(const std::filesystem::path& dir) {
  int n = 0;
  const struct {
    // Six pairs of colour type and depth, each written plain and interlaced, make 0.png to 11.png.
    int Type, Depth;
  } kinds[] = {{PNG_COLOR_TYPE_GRAY, 1},       {PNG_COLOR_TYPE_GRAY, 16},
               {PNG_COLOR_TYPE_PALETTE, 4},    {PNG_COLOR_TYPE_RGB, 8},
               {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {PNG_COLOR_TYPE_RGBA, 16}};
  for (const auto& k : kinds)
    for (const bool interlaced : {false, true}) {
      quintaro::test::TPngPlan s;
      s.Width = 9;
      s.Height = 7;
      s.ColorType = k.Type;
      s.BitDepth = k.Depth;
      s.Interlaced = interlaced;
      // Every channel of every pixel gets a sample. The mask (1 << depth) - 1 keeps each sample
      // within the bit depth: 1 for depth 1, 0xFFFF for depth 16, 15 for the 4-bit palette.
      for (int i = 0; i < s.Width * s.Height * s.Channels(); ++i)
        s.Samples.push_back(
            static_cast<std::uint16_t>((i * 2654435761u >> 7) & ((1u << k.Depth) - 1)));
      if (k.Type == PNG_COLOR_TYPE_PALETTE) {
        // The sixteen entries match the sixteen indices a 4-bit sample can take. Only three alpha
        // values are given, so the later entries have none of their own.
        for (int i = 0; i < 16; ++i)
          s.Palette.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i),
                               static_cast<png_byte>(i * 7)});
        s.PaletteAlpha = {0, 128, 255};
      }
      // n counts both passes of each kind, so n == 3 is the interlaced pass of the 16-bit grey
      // kind.
      if (n == 3) { // one with the chunks a photo carries
        s.Exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12,
                  0,   3,   0, 0,  0, 1, 0, 6, 0, 0, 0,    0};
        s.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
      }
      Write(dir / (std::to_string(n++) + ".png"), quintaro::test::MakePng(s));
    }
}

void MakeTiffSeeds(const std::filesystem::path& dir) {
  // Tiled chooses one tile over strips, and Separate one plane per sample. The fields are filled
  // by position in the list below.
  const struct {
    int Photometric, Bits, Samples, Compression;
    bool Tiled, Separate;
  } kinds[] = {{PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, false, false},
               {PHOTOMETRIC_RGB, 16, 4, COMPRESSION_ADOBE_DEFLATE, true, false},
               {PHOTOMETRIC_MINISBLACK, 1, 1, COMPRESSION_PACKBITS, false, false},
               {PHOTOMETRIC_MINISWHITE, 8, 1, COMPRESSION_NONE, true, false},
               {PHOTOMETRIC_PALETTE, 4, 1, COMPRESSION_LZW, false, false},
               {PHOTOMETRIC_SEPARATED, 8, 4, COMPRESSION_NONE, false, true},
               {PHOTOMETRIC_RGB, 8, 3, COMPRESSION_JPEG, false, false}};
  int n = 0;
  for (const auto& k : kinds) {
    // n is incremented here, before the orientation tag below uses it.
    const std::filesystem::path path = dir / (std::to_string(n++) + ".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // A file that cannot be created ends the program with status 1 and no message.
    if (!t)
      std::exit(1);
    const int width = 16, height = 16;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.Bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.Samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.Photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.Compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.Separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // n has already been incremented, so the seven files get orientations 2 to 8.
    TIFFSetField(t, TIFFTAG_ORIENTATION, 1 + n % 8);
    // Only the 16-bit RGB kind has a fourth sample. It is declared as one extra sample of
    // unassociated alpha.
    if (k.Samples == 4 && k.Photometric == PHOTOMETRIC_RGB) {
      const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    // 16 entries per colour, the 1 << 4 that a 4-bit palette needs, all set to mid-scale 0x8000.
    // The same vector serves as red, green and blue.
    std::vector<std::uint16_t> map(16, 0x8000);
    if (k.Photometric == PHOTOMETRIC_PALETTE)
      TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    // With separate planes each sample is written as its own plane, so the 4-sample separated kind
    // writes four times as many rows.
    const int planes = k.Separate ? k.Samples : 1;
    if (k.Tiled) {
      // One 16 by 16 tile covers the whole image. TIFFTileSize is called only after every field
      // that sizes a tile is set.
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
      std::vector<std::uint8_t> tile(TIFFTileSize(t));
      for (std::size_t i = 0; i < tile.size(); ++i)
        tile[i] = static_cast<std::uint8_t>(i * 31);
      // One tile per plane, at origin (0, 0).
      for (int p = 0; p < planes; ++p)
        TIFFWriteTile(t, tile.data(), 0, 0, 0, static_cast<std::uint16_t>(p));
    } else {
      // This makes two strips of 8 rows. TIFFScanlineSize is taken after every field is set, so
      // with separate planes it is the row of one sample.
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
      std::vector<std::uint8_t> row(TIFFScanlineSize(t));
      for (int p = 0; p < planes; ++p)
        for (int y = 0; y < height; ++y) {
          for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint8_t>(i * 31 + y * 7);
          TIFFWriteScanline(t, row.data(), y, static_cast<std::uint16_t>(p));
        }
    }
    // Closing writes the directory and any buffered data; the file is incomplete until then.
    TIFFClose(t);
  }
}

// The writers' target's inputs (see FuzzWrite.cpp): sides, orientation, alpha, removal and
// quality, then an EXIF block, an XMP packet and a profile of the kinds photos bring.
void MakeWriteSeeds(const std::filesystem::path& dir) {
  // Two orientation SHORTs and two LONG entries; Tiff(turned) is 14 + 4 * 12 = 62 bytes.
  const std::vector<std::array<std::uint32_t, 3>> turned = {
      {0x0112, 3, 6}, {0x0112, 3, 7}, {0xA002, 4, 4000}, {0xA003, 4, 3000}};
  std::vector<std::array<std::uint32_t, 3>> many;
  for (std::uint32_t tag = 0xC000; tag < 0xC000 + 300; ++tag)
    many.push_back({tag, 3, tag & 0xFF});
  const std::string rdf = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                          "<rdf:Description rdf:about=\"\" "
                          "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                          "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
                          "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"";
  const std::string end = "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const Bytes p3 = NclxProfile(12, 13); // Display P3 primaries, sRGB transfer
  // The same 128-byte, CMYK-only profile header as in MakeCameraDataSeeds.
  Bytes cmyk(128, 0);
  cmyk[3] = 128;
  std::memcpy(cmyk.data() + 16, "CMYK", 4);
  std::memcpy(cmyk.data() + 36, "acsp", 4);
  // The fields are positional. Exif and Xmp must stay below 65536 bytes to fit the two-byte sizes
  // written below.
  const struct {
    const char* Name;
    std::uint8_t Width, Height, Flags, Quality;
    Bytes Exif, Xmp, Icc;
  } seeds[] = {
      {"turned-p3-alpha", 4, 2, 0x16, 79, Tiff(turned),
       Text(rdf + " tiff:Orientation=\"6\" exif:PixelXDimension=\"4000\">" + end), p3},
      {"turned-444", 7, 7, 0x08, 94, Tiff(turned), {}, {}},
      {"stripped", 2, 5, 0x26, 49, Tiff(turned), Text(rdf + ">" + end), p3},
      {"many-entries-extended-xmp",
       0,
       0,
       0x01,
       0,
       Tiff(many),
       Text(rdf + " xmpNote:HasExtendedXMP=\"0123456789ABCDEF0123456789ABCDEF\">" + end),
       {}},
      {"cmyk-profile-broken-xmp", 3, 1, 0x13, 9, {}, Text("<x:xmpmeta><rdf:RDF"), cmyk},
      {"nothing", 5, 6, 0x00, 99, {}, {}, {}},
  };
  int n = 0;
  for (const auto& seed : seeds) {
    // Eight header bytes: Width, Height, Flags and Quality, then the EXIF and XMP lengths as
    // 16-bit little-endian numbers. For Tiff(many), 3614 is written as 1E 0E.
    Bytes input = {seed.Width,
                   seed.Height,
                   seed.Flags,
                   seed.Quality,
                   static_cast<std::uint8_t>(seed.Exif.size()),
                   static_cast<std::uint8_t>(seed.Exif.size() >> 8),
                   static_cast<std::uint8_t>(seed.Xmp.size()),
                   static_cast<std::uint8_t>(seed.Xmp.size() >> 8)};
    // The three blocks follow in this order. The profile carries no length and takes whatever
    // remains after EXIF and XMP.
    for (const Bytes* part : {&seed.Exif, &seed.Xmp, &seed.Icc})
      input.insert(input.end(), part->begin(), part->end());
    Write(dir / (std::to_string(n++) + "-" + seed.Name + ".bin"), input);
  }
}

} // namespace

int main(int argc, char** argv) {
  // Wrong arguments give exit status 2; Write exits with 1 on a failed write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // All eight directories are made before any seed maker runs. create_directories succeeds if they
  // already exist and throws if it cannot make them.
  for (const char* sub : {"bmp", "jpeg", "png", "tiff", "ini", "webp", "heif", "write"})
    std::filesystem::create_directories(root / sub);
  MakeBmpSeeds(root / "bmp");
  MakeJpegSeeds(root / "jpeg");
  MakePngSeeds(root / "png");
  MakeTiffSeeds(root / "tiff");
  MakeIniSeeds(root / "ini");
  fuzz::MakeWebpSeeds(root / "webp");
  fuzz::MakeHeifSeeds(root / "heif");
  MakeWriteSeeds(root / "write");
  return 0;
}
