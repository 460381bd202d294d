// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG files through libjpeg: decoding to our bitmap and encoding from it, with error handling
// that never lets libjpeg end the process or a C++ exception cross its C frames.
#include "formats/Jpeg.h"
#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// After <cstdio>: jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "formats/ColourProfile.h"
#include "platform/Files.h"
#include "platform/Orientation.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quintaro {

namespace {

std::atomic<bool> QuantizeAll{false};

// libjpeg's error manager with the place to jump back to. Everything in it is trivially
// destructible, so it may live in the frame that arms setjmp.
struct TErrorManager {
  jpeg_error_mgr Public; // first, so that libjpeg's pointer to it is also a pointer to us
  std::jmp_buf Jump;
  // The first warning that says the picture is not all there (data ending early): its text.
  char Damage[JMSG_LENGTH_MAX];
};

// An error: back to the setjmp of the function that runs libjpeg, which cleans up and fails.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->Jump, 1);
}

// Nothing is ever printed. A file that ends early decodes with libjpeg's fill-in; its warning
// is kept to be reported, other warnings and trace messages are ignored.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0)
    return;
  auto* errors = reinterpret_cast<TErrorManager*>(cinfo->err);
  const int code = cinfo->err->msg_code;
  if ((code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) && errors->Damage[0] == 0)
    (*cinfo->err->format_message)(cinfo, errors->Damage);
}
void OutputMessage(j_common_ptr) {}

jpeg_error_mgr* SetUpErrors(TErrorManager& errors) {
  jpeg_std_error(&errors.Public);
  errors.Public.error_exit = ErrorExit;
  errors.Public.emit_message = EmitMessage;
  errors.Public.output_message = OutputMessage;
  errors.Damage[0] = 0;
  return &errors.Public;
}

// Rows handed to libjpeg in one call; it returns fewer when a row group ends earlier.
constexpr int RowsAtOnce = 16;
static_assert(RowsAtOnce <= MaxBandRows);

// The three ways a file is decoded.
enum class TDecodeKind {
  Colour,    // three components: 24 bits, libjpeg writes blue, green, red
  Quantized, // one component, or any colour file when asked: 8 bits and libjpeg's colormap
  Cmyk       // CMYK or YCCK: four values a pixel, turned into 24 bits here
};

constexpr int QuantizedColours = 236;

// Bytes libjpeg allocates for a decompression set up as Cinfo is (after
// jpeg_calc_output_dimensions), plus our own CMYK rows and, for a picture turned upright on its
// side, our band of stored rows. An estimate on the generous side.
std::uint64_t ReaderBytes(j_decompress_ptr cinfo, TDecodeKind kind, bool band) {
  const std::uint64_t width = cinfo->output_width;
  const std::uint64_t height = cinfo->output_height;
  const std::uint64_t vMax = static_cast<std::uint64_t>(cinfo->max_v_samp_factor);
  const std::uint64_t outComponents = static_cast<unsigned>(cinfo->out_color_components);
  const auto roundUp = [](std::uint64_t n, int multiple) {
    const auto m = static_cast<std::uint64_t>(std::max(multiple, 1));
    return (n + m - 1) / m * m;
  };
  // Huffman and quantisation tables, IDCT multipliers, range-limit table, the stdio source's
  // buffer and the memory pools' own overhead.
  std::uint64_t bytes = 64 * 1024;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    const std::uint64_t blocksWide = roundUp(comp.width_in_blocks, comp.h_samp_factor);
    // The main buffer: an iMCU row of samples and half of one more for the context rows that
    // fancy upsampling needs.
    bytes += blocksWide * DCTSIZE * static_cast<unsigned>(comp.v_samp_factor) * DCTSIZE * 3 / 2;
    // Files of several scans (progressive ones among them) are held whole as coefficients:
    // 64 of 2 bytes a block, and a pointer a row of blocks.
    if (jpeg_has_multiple_scans(cinfo))
      bytes += (blocksWide * sizeof(JBLOCK) + sizeof(void*)) *
               roundUp(comp.height_in_blocks, comp.v_samp_factor);
  }
  // Upsampled and colour-converted rows, a row group of them.
  bytes += (width + 2) * outComponents * vMax;
  if (kind == TDecodeKind::Cmyk)
    bytes += width * 4 * RowsAtOnce;
  if (band) // as BandRows allocates it
    bytes += ((kind == TDecodeKind::Quantized ? width : width * 3) + BandRowSlack + sizeof(void*)) *
             RowsAtOnce;
  if (kind == TDecodeKind::Quantized) {
    // A row of Floyd-Steinberg errors (2 bytes a sample), the colour index and the colormap.
    bytes += (width + 2) * outComponents * 2 + 2 * 256 * outComponents;
    if (outComponents == 3) {
      // The two-pass quantiser keeps the whole colour picture for its second pass, plus its
      // histogram (32 x 64 x 32 cells of 2 bytes) and error-limit table.
      // libjpeg pads each row to 64 bytes and keeps a pointer to it.
      bytes += (roundUp(width * 3, 64) + sizeof(void*)) * roundUp(height, static_cast<int>(vMax));
      bytes += 32 * 64 * 32 * 2 + 512 * sizeof(int);
    }
  }
  return bytes;
}

bool Admits(const TAdmit& admit, int width, int height, int bitsPerPixel,
            std::uint64_t readerBytes) noexcept {
  if (!admit)
    return true;
  try {
    return admit(width, height, bitsPerPixel, readerBytes);
  } catch (...) {
    return false;
  }
}

// Gives the bitmap its size and, for 8 bits, libjpeg's colormap as its palette. False when
// memory runs out; no exception leaves it (it runs between setjmp and libjpeg's frames).
bool PrepareBitmap(TBitmap& bitmap, j_decompress_ptr cinfo, int width, int height,
                   int bitsPerPixel) noexcept {
  try {
    bitmap.SetSize(width, height, bitsPerPixel);
    bitmap.Palette.clear();
    if (bitsPerPixel == 8) {
      const int colours = std::clamp(cinfo->actual_number_of_colors, 0, 256);
      bitmap.Palette.resize(static_cast<std::size_t>(colours));
      for (int i = 0; i < colours; ++i) {
        TRGBQuad& q = bitmap.Palette[static_cast<std::size_t>(i)];
        if (cinfo->out_color_components == 1) {
          q.Red = q.Green = q.Blue = cinfo->colormap[0][i];
        } else { // JCS_RGB: the colormap's rows are red, green, blue
          q.Red = cinfo->colormap[0][i];
          q.Green = cinfo->colormap[1][i];
          q.Blue = cinfo->colormap[2][i];
        }
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Round(a * b / 255) for a, b in 0..255: a*b = 255q + r, and r/255 is never exactly a half.
inline std::uint8_t MulDiv255(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// One row of CMYK (as libjpeg gives it, YCCK already turned into CMYK) into blue, green, red.
// Files with an Adobe marker hold inverted ink amounts (0 = full ink), as the programs that
// write such files store them: with the stored values, R = C*K/255, G = M*K/255, B = Y*K/255.
// Other files hold plain ink amounts: R = (255-C)*(255-K)/255 and so on. Rounded to nearest.
void CmykToBgr(const JSAMPLE* in, std::uint8_t* out, unsigned width, bool inverted) {
  for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[0] = MulDiv255(y, k);
    out[1] = MulDiv255(m, k);
    out[2] = MulDiv255(c, k);
  }
}

// One row of colormap indexes as libjpeg's quantiser gives them into blue, green, red: the bytes
// a bitmap with that colormap as its palette widens to.
void IndexesToBgr(j_decompress_ptr cinfo, const JSAMPLE* in, std::uint8_t* out,
                  unsigned width) noexcept {
  const bool grey = cinfo->out_color_components == 1;
  for (unsigned x = 0; x < width; ++x, out += 3) {
    const unsigned i = in[x];
    if (static_cast<int>(i) >= cinfo->actual_number_of_colors) {
      out[0] = out[1] = out[2] = 0;
    } else if (grey) {
      out[0] = out[1] = out[2] = cinfo->colormap[0][i];
    } else { // JCS_RGB: the colormap's rows are red, green, blue
      out[0] = cinfo->colormap[2][i];
      out[1] = cinfo->colormap[1][i];
      out[2] = cinfo->colormap[0][i];
    }
  }
}

// True when Bytes of compressed data may hold the whole picture: every scan of a Huffman-coded
// file spends at least one bit on each block of each component it holds, and the first
// component's blocks are all in one scan or another. A tiny file that claims a huge picture
// would decode almost all of it from libjpeg's fill-in; it is not streamed, so that it is
// refused for the memory its picture would take, as any picture too large is.
bool DataMayHoldPicture(j_decompress_ptr cinfo, std::uint64_t bytes) {
  if (cinfo->arith_code || cinfo->num_components < 1)
    return false; // arithmetic coding spends far less than a bit on a plain block
  const jpeg_component_info& first = cinfo->comp_info[0];
  const std::uint64_t blocks =
      static_cast<std::uint64_t>(first.width_in_blocks) * first.height_in_blocks;
  return bytes >= blocks / 8;
}

// Asks the sink whether it takes the rows of this picture; no exception leaves it (it runs
// between setjmp and libjpeg's frames).
bool SinkTakes(TRowSink* sink, int width, int height, int bitsPerPixel, int orientation) noexcept {
  try {
    return sink && sink->Takes(width, height, bitsPerPixel, orientation);
  } catch (...) {
    return false;
  }
}

// The names that start the markers a conversion carries (with their terminating zero where the
// name has one).
constexpr char ExifName[] = "Exif\0"; // "Exif" and two zeros
constexpr std::size_t ExifNameBytes = 6;
constexpr char XmpName[] = "http://ns.adobe.com/xap/1.0/";
constexpr std::size_t XmpNameBytes = sizeof(XmpName); // with its zero
constexpr char IptcName[] = "Photoshop 3.0";
constexpr std::size_t IptcNameBytes = sizeof(IptcName);

bool StartsWith(const jpeg_saved_marker_ptr marker, const char* name, std::size_t bytes) {
  return marker->data_length >= bytes && std::memcmp(marker->data, name, bytes) == 0;
}

// Asks libjpeg to keep the markers a conversion carries; only when they are asked for, so that a
// plain read holds no more than it did.
void SaveMarkers(j_decompress_ptr cinfo) {
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);  // EXIF and XMP
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);  // ICC profile chunks
  jpeg_save_markers(cinfo, JPEG_APP0 + 13, 0xFFFF); // IPTC in Photoshop's resource blocks
  jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
}

// Bytes of the markers libjpeg kept: they stay until the decompression is destroyed.
std::uint64_t SavedMarkerBytes(j_decompress_ptr cinfo) {
  std::uint64_t bytes = 0;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
    bytes += m->data_length + sizeof(*m);
  return bytes;
}

bool Append(std::vector<std::uint8_t>& to, const JOCTET* data, std::size_t bytes) noexcept {
  try {
    to.insert(to.end(), data, data + bytes);
    return true;
  } catch (...) {
    return false;
  }
}

// Copies the kept markers into Markers. Runs between setjmp and libjpeg's frames: nothing leaves
// it but its result, false when memory runs out.
bool TakeMarkers(j_decompress_ptr cinfo, TJpegMarkers& markers) noexcept {
  markers = {};
  bool exif = false, xmp = false, comment = false;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    bool ok = true;
    if (m->marker == JPEG_APP0 + 1 && !exif && StartsWith(m, ExifName, ExifNameBytes)) {
      exif = true;
      ok = Append(markers.Exif, m->data + ExifNameBytes, m->data_length - ExifNameBytes);
    } else if (m->marker == JPEG_APP0 + 1 && !xmp && StartsWith(m, XmpName, XmpNameBytes)) {
      xmp = true;
      ok = Append(markers.Xmp, m->data + XmpNameBytes, m->data_length - XmpNameBytes);
    } else if (m->marker == JPEG_APP0 + 13 && StartsWith(m, IptcName, IptcNameBytes)) {
      // Photoshop continues its blocks in the next APP13 when one is not enough.
      ok = Append(markers.Iptc, m->data + IptcNameBytes, m->data_length - IptcNameBytes);
    } else if (m->marker == JPEG_COM && !comment) {
      comment = true;
      ok = Append(markers.Comment, m->data, m->data_length);
    }
    if (!ok)
      return false;
  }
  markers.Orientation = ExifOrientation(markers.Exif.data(), markers.Exif.size());
  // libjpeg joins the profile's chunks in their numbered order, and gives nothing when they are
  // inconsistent (missing, repeated, miscounted): such a profile is left out.
  JOCTET* icc = nullptr;
  unsigned int iccBytes = 0;
  if (jpeg_read_icc_profile(cinfo, &icc, &iccBytes) && icc) {
    const bool ok = Append(markers.Icc, icc, iccBytes);
    std::free(icc);
    if (!ok)
      return false;
  }
  return true;
}

// Sets Colour up to turn the file's CMYK into sRGB through its own profile, when it has a CMYK
// profile that Little CMS can use. The profile is the one in Markers, or read here when no markers
// were asked for. Whether the inks are inverted is what the Adobe marker says, as for the plain
// turn: the profile describes ink amounts with 0 as no ink.
void PrepareCmykProfile(j_decompress_ptr cinfo, const TJpegMarkers* markers, TCmykToSrgb& colour) {
  const bool inverted = cinfo->saw_Adobe_marker;
  if (markers) {
    colour.Prepare(markers->Icc.data(), markers->Icc.size(), inverted);
    return;
  }
  JOCTET* icc = nullptr;
  unsigned int bytes = 0;
  if (jpeg_read_icc_profile(cinfo, &icc, &bytes) && icc)
    colour.Prepare(icc, bytes, inverted);
  std::free(icc);
}

bool Abandon(j_decompress_ptr cinfo, TBitmap& bitmap, TReadReport* report = nullptr,
             TFailureKind kind = TFailureKind::Damaged, const char* detail = "") {
  if (report)
    SetFailure(&report->Failure, kind, detail);
  jpeg_destroy_decompress(cinfo);
  bitmap.Clear();
  bitmap.Palette.clear();
  return false;
}

// Decodes from File (through libjpeg's stdio source) or, when File is null, from Data.
// Only trivially destructible locals here: a libjpeg error longjmps back to the top. Colour is
// the caller's, so that the Little CMS transform it may hold is released wherever this returns.
bool Decode(std::FILE* file, const std::uint8_t* data, std::size_t size, TBitmap& bitmap,
            bool quantizeColours, const TAdmit& admit, TReadReport* report, TJpegMarkers* markers,
            bool turnUpright, TCmykToSrgb& colour) {
  TErrorManager errors;
  jpeg_decompress_struct cinfo{}; // zeroed, so destroying it before it is created does nothing
  cinfo.err = SetUpErrors(errors);
  if (setjmp(errors.Jump)) {
    // libjpeg's own words for what stopped it; a file that is no JPEG at all says so.
    char message[JMSG_LENGTH_MAX];
    (*errors.Public.format_message)(reinterpret_cast<j_common_ptr>(&cinfo), message);
    const int code = errors.Public.msg_code;
    const TFailureKind kind = code == JERR_NO_SOI          ? TFailureKind::NotJPEG
                              : code == JERR_OUT_OF_MEMORY ? TFailureKind::TooLarge
                                                           : TFailureKind::Damaged;
    return Abandon(&cinfo, bitmap, report, kind, kind == TFailureKind::Damaged ? message : "");
  }

  // The bytes of compressed data there are, at most.
  std::uint64_t sourceBytes = size;
  struct stat info {};
  if (file && fstat(fileno(file), &info) == 0)
    sourceBytes = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  jpeg_create_decompress(&cinfo);
  if (file) {
    jpeg_stdio_src(&cinfo, file);
  } else {
    if (size > ULONG_MAX)
      ERREXIT(&cinfo, JERR_INPUT_EMPTY);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size)); // fails on 0 bytes
  }
  if (markers)
    SaveMarkers(&cinfo);
  else // the profile alone, which a CMYK file is turned through
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE); // TRUE: a file of tables only is an error
  // Kept by libjpeg, copied into Markers, and once more while the profile's chunks are joined.
  const std::uint64_t savedBytes = SavedMarkerBytes(&cinfo);
  const std::uint64_t markerBytes = savedBytes * 3;
  if (markers && !TakeMarkers(&cinfo, *markers))
    return Abandon(&cinfo, bitmap, report, TFailureKind::TooLarge);

  TDecodeKind kind;
  switch (cinfo.jpeg_color_space) {
  case JCS_GRAYSCALE:
    kind = TDecodeKind::Quantized;
    cinfo.out_color_space = JCS_GRAYSCALE;
    break;
  case JCS_YCbCr:
  case JCS_RGB:
    kind = quantizeColours ? TDecodeKind::Quantized : TDecodeKind::Colour;
    // Blue, green, red straight from libjpeg: the same samples as JCS_RGB, in our order.
    cinfo.out_color_space = quantizeColours ? JCS_RGB : JCS_EXT_BGR;
    break;
  case JCS_CMYK:
  case JCS_YCCK:
    // Always 24 bits: libjpeg's quantisers don't work from CMYK to a colour palette.
    kind = TDecodeKind::Cmyk;
    cinfo.out_color_space = JCS_CMYK;
    break;
  default: // two components, or a colour space libjpeg could not tell
    return Abandon(&cinfo, bitmap, report, TFailureKind::Damaged, "an unknown colour space");
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_fancy_upsampling = TRUE;
  cinfo.do_block_smoothing = TRUE;
  if (kind == TDecodeKind::Quantized) {
    // Library defaults otherwise: Floyd-Steinberg dithering, two passes for colour.
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = QuantizedColours;
  }
  jpeg_calc_output_dimensions(&cinfo);

  // libjpeg keeps the sides within 65500, but say so here rather than rely on it.
  if (cinfo.output_width == 0 || cinfo.output_height == 0 || cinfo.output_width > INT_MAX ||
      cinfo.output_height > INT_MAX)
    return Abandon(&cinfo, bitmap);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  const int bitsPerPixel = kind == TDecodeKind::Quantized ? 8 : 24;
  const int bytesPerPixel = bitsPerPixel / 8;
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(width) * 3u * height;
  if (pixelBytes > static_cast<std::uint64_t>(PTRDIFF_MAX))
    return Abandon(&cinfo, bitmap, report, TFailureKind::TooLarge);
  // The picture is made upright from the start: rows that keep the sides go straight to their
  // upright place, and a picture on its side goes through a band of stored rows.
  const int orientation = turnUpright && markers ? markers->Orientation : 0;
  const bool onSide = SwapsSides(orientation);
  const bool mirror = MirrorsRows(orientation);
  const int uprightWidth = onSide ? height : width;
  const int uprightHeight = onSide ? width : height;
  // A picture that keeps its sides may go to the caller's sink row by row instead of into the
  // bitmap (8-bit rows widened through the colormap on the way); libjpeg then holds its own
  // buffers (all the coefficients, for a file of several scans) and no picture is made.
  TRowSink* const sink =
      report && !onSide && DataMayHoldPicture(&cinfo, sourceBytes) ? report->Rows : nullptr;
  const bool streams = SinkTakes(sink, uprightWidth, uprightHeight, bitsPerPixel, orientation);
  const bool widens = streams && kind == TDecodeKind::Quantized;
  // Before libjpeg takes its buffers (jpeg_start_decompress) and before our picture exists.
  const std::uint64_t profileBytes = markers ? markers->Icc.size() : savedBytes;
  const std::uint64_t colourBytes =
      kind == TDecodeKind::Cmyk && profileBytes > 0 ? CmykTransformBytes(profileBytes) : 0;
  const std::uint64_t indexBytes =
      widens ? (static_cast<std::uint64_t>(width) + sizeof(void*)) * RowsAtOnce : 0;
  if (!Admits(admit, uprightWidth, uprightHeight, bitsPerPixel,
              ReaderBytes(&cinfo, kind, onSide) + markerBytes + colourBytes + indexBytes))
    return Abandon(&cinfo, bitmap, report, TFailureKind::TooLarge);
  if (kind == TDecodeKind::Cmyk)
    PrepareCmykProfile(&cinfo, markers, colour);
  if (streams && !sink->Begin())
    return Abandon(&cinfo, bitmap, report, TFailureKind::TooLarge);

  jpeg_start_decompress(&cinfo); // the two-pass quantiser reads the whole file here
  // After the start: the colormap exists only now.
  if (!streams && !PrepareBitmap(bitmap, &cinfo, uprightWidth, uprightHeight, bitsPerPixel))
    return Abandon(&cinfo, bitmap, report, TFailureKind::TooLarge);

  const auto pool = reinterpret_cast<j_common_ptr>(&cinfo);
  JSAMPARRAY cmykRows = nullptr;
  if (kind == TDecodeKind::Cmyk)
    cmykRows = (*cinfo.mem->alloc_sarray)(pool, JPOOL_IMAGE, cinfo.output_width * 4, RowsAtOnce);
  JSAMPARRAY indexRows = nullptr;
  if (widens)
    indexRows = (*cinfo.mem->alloc_sarray)(pool, JPOOL_IMAGE, cinfo.output_width, RowsAtOnce);
  JSAMPARRAY band = nullptr;
  if (onSide)
    band = (*cinfo.mem->alloc_sarray)(
        pool, JPOOL_IMAGE,
        cinfo.output_width * static_cast<JDIMENSION>(bytesPerPixel) + BandRowSlack, RowsAtOnce);
  const bool inverted = cinfo.saw_Adobe_marker;
  const int pixelSize = streams ? 3 : bytesPerPixel; // what Pixels holds a pixel in
  while (cinfo.output_scanline < cinfo.output_height) {
    const int first = static_cast<int>(cinfo.output_scanline);
    const int count = std::min(RowsAtOnce, height - first);
    // Where libjpeg writes each stored row, and where its pixels are in our order.
    JSAMPROW rows[RowsAtOnce];
    JSAMPROW pixels[RowsAtOnce];
    for (int i = 0; i < count; ++i) {
      const int y = UprightRow(orientation, height, first + i);
      pixels[i] = band ? band[i] : streams ? sink->Row(y) : bitmap.ScanLine(y);
      rows[i] = cmykRows ? cmykRows[i] : indexRows ? indexRows[i] : pixels[i];
    }
    // A band is filled row group by row group; a stop is seen between any two.
    int got = 0;
    while (got < count) {
      if (StopRequested())
        return Abandon(&cinfo, bitmap, report, TFailureKind::Stopped);
      const JDIMENSION more =
          jpeg_read_scanlines(&cinfo, rows + got, static_cast<JDIMENSION>(count - got));
      if (more == 0)
        return Abandon(&cinfo, bitmap); // only a suspending source does this
      got += static_cast<int>(more);
    }
    for (int i = 0; i < count; ++i) {
      if (cmykRows && colour.Ready())
        colour.Turn(cmykRows[i], pixels[i], cinfo.output_width);
      else if (cmykRows)
        CmykToBgr(cmykRows[i], pixels[i], cinfo.output_width, inverted);
      else if (indexRows)
        IndexesToBgr(&cinfo, indexRows[i], pixels[i], cinfo.output_width);
      if (mirror)
        MirrorPixels(pixels[i], width, pixelSize);
    }
    if (band)
      PlaceTurnedBand(pixels, first, count, height, bitmap, orientation);
    for (int i = 0; streams && i < count; ++i)
      if (!sink->Put(UprightRow(orientation, height, first + i)))
        return Abandon(&cinfo, bitmap, report,
                       StopRequested() ? TFailureKind::Stopped : TFailureKind::TooLarge);
  }
  // Every row is there. Whatever follows the last scan can't change the picture, so it is not
  // read (jpeg_finish_decompress would read on to the end marker and might fail on junk).
  jpeg_destroy_decompress(&cinfo);
  if (report && errors.Damage[0] != 0)
    report->Warnings.push_back({TFailureKind::EndsEarly, errors.Damage});
  return true;
}

// A destination that grows a vector: doubles it when full, trims it at the end.
struct TVectorDestination {
  jpeg_destination_mgr Public; // first, as libjpeg sees it
  std::vector<std::uint8_t>* Out;
};

// Resizes without letting an exception out: these run inside libjpeg's frames.
bool Grow(std::vector<std::uint8_t>& out, std::size_t size) noexcept {
  try {
    out.resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

void InitVector(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  if (!Grow(*dest->Out, 64 * 1024))
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  dest->Public.next_output_byte = dest->Out->data();
  dest->Public.free_in_buffer = dest->Out->size();
}

boolean EmptyVector(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  const std::size_t used = dest->Out->size(); // libjpeg calls this when the buffer is full
  if (!Grow(*dest->Out, used * 2))
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  dest->Public.next_output_byte = dest->Out->data() + used;
  dest->Public.free_in_buffer = dest->Out->size() - used;
  return TRUE;
}

void TermVector(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  dest->Out->resize(dest->Out->size() - dest->Public.free_in_buffer); // shrinking: no throw
}

// Writes one marker of Name followed by Payload, streamed so that no joined copy is made.
void WriteMarker(j_compress_ptr cinfo, int code, const char* name, std::size_t nameBytes,
                 const std::vector<std::uint8_t>& payload) {
  jpeg_write_m_header(cinfo, code, static_cast<unsigned>(nameBytes + payload.size()));
  for (std::size_t i = 0; i < nameBytes; ++i)
    jpeg_write_m_byte(cinfo, static_cast<unsigned char>(name[i]));
  for (const std::uint8_t byte : payload)
    jpeg_write_m_byte(cinfo, byte);
}

// The markers after the JFIF marker that jpeg_start_compress wrote; each block that is empty,
// or larger than its marker holds, is left out.
void WriteMarkers(j_compress_ptr cinfo, const TJpegMarkers& markers) {
  if (!markers.Exif.empty() && markers.Exif.size() <= MaxExifBytes)
    WriteMarker(cinfo, JPEG_APP0 + 1, ExifName, ExifNameBytes, markers.Exif);
  if (!markers.Xmp.empty() && markers.Xmp.size() <= MaxXmpBytes)
    WriteMarker(cinfo, JPEG_APP0 + 1, XmpName, XmpNameBytes, markers.Xmp);
  if (!markers.Icc.empty() && markers.Icc.size() <= MaxIccBytes)
    jpeg_write_icc_profile(cinfo, markers.Icc.data(), static_cast<unsigned>(markers.Icc.size()));
  if (!markers.Iptc.empty() && markers.Iptc.size() <= MaxIptcBytes)
    WriteMarker(cinfo, JPEG_APP0 + 13, IptcName, IptcNameBytes, markers.Iptc);
  if (!markers.Comment.empty() && markers.Comment.size() <= MaxCommentBytes)
    WriteMarker(cinfo, JPEG_COM, "", 0, markers.Comment);
}

} // namespace

// The encoder's state between calls. Each call sets its own return point for libjpeg's errors,
// and only libjpeg's frames lie between it and the error.
struct TJpegRows::TState {
  TErrorManager Errors;
  jpeg_compress_struct Info{}; // zeroed, so destroying it before it is created does nothing
  TVectorDestination Memory{};
  bool Created = false, Failed = false;
};

TJpegRows::TJpegRows() : F(std::make_unique<TState>()) {}

TJpegRows::~TJpegRows() {
  if (F->Created)
    jpeg_destroy_compress(&F->Info);
}

bool TJpegRows::Begin(std::FILE* file, std::vector<std::uint8_t>* out, int width, int height,
                      int quality, const TJpegMarkers* markers) noexcept {
  TState& s = *F;
  if (s.Created || (!file && !out) || width < 1 || height < 1)
    return false;
  j_compress_ptr cinfo = &s.Info;
  cinfo->err = SetUpErrors(s.Errors);
  if (setjmp(s.Errors.Jump)) {
    s.Failed = true;
    return false;
  }
  jpeg_create_compress(cinfo);
  s.Created = true;
  if (file) {
    jpeg_stdio_dest(cinfo, file);
  } else {
    s.Memory.Out = out;
    s.Memory.Public.init_destination = InitVector;
    s.Memory.Public.empty_output_buffer = EmptyVector;
    s.Memory.Public.term_destination = TermVector;
    cinfo->dest = &s.Memory.Public;
  }
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  // Our rows as they are: jpeg_set_defaults picks YCbCr for BGR input just as for RGB, and the
  // file is byte for byte the one RGB rows give.
  cinfo->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  cinfo->dct_method = JDCT_FLOAT;
  jpeg_set_quality(cinfo, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(cinfo, TRUE);
  if (markers)
    WriteMarkers(cinfo, *markers);
  return true;
}

bool TJpegRows::Write(const std::uint8_t* const* rows, int count) noexcept {
  TState& s = *F;
  if (!s.Created || s.Failed || count < 1 ||
      static_cast<JDIMENSION>(count) > s.Info.image_height - s.Info.next_scanline)
    return false;
  if (setjmp(s.Errors.Jump)) {
    s.Failed = true;
    return false;
  }
  // libjpeg only reads the rows it is given.
  if (jpeg_write_scanlines(&s.Info, const_cast<JSAMPARRAY>(rows), static_cast<JDIMENSION>(count)) !=
      static_cast<JDIMENSION>(count))
    ERREXIT(&s.Info, JERR_FILE_WRITE);
  return true;
}

bool TJpegRows::Finish() noexcept {
  TState& s = *F;
  if (!s.Created || s.Failed || s.Info.next_scanline != s.Info.image_height)
    return false;
  if (setjmp(s.Errors.Jump)) {
    s.Failed = true;
    return false;
  }
  jpeg_finish_compress(&s.Info); // writes the end and flushes; a write error jumps
  return true;
}

namespace {

// Encodes a 24-bit bitmap to File or, when File is null, into Out.
bool Encode(std::FILE* file, std::vector<std::uint8_t>* out, const TBitmap& bitmap, int quality,
            const TJpegMarkers* markers) {
  try {
    TJpegRows encoder;
    if (!encoder.Begin(file, out, bitmap.Width(), bitmap.Height(), quality, markers))
      return false;
    for (int first = 0; first < bitmap.Height(); first += static_cast<int>(RowsAtOnce)) {
      const int count = std::min(static_cast<int>(RowsAtOnce), bitmap.Height() - first);
      const std::uint8_t* rows[RowsAtOnce];
      for (int i = 0; i < count; ++i)
        rows[i] = bitmap.ScanLine(first + i);
      if (!encoder.Write(rows, count))
        return false;
    }
    return encoder.Finish();
  } catch (...) {
    return false;
  }
}

// The bitmap to encode: itself when it has 24 bits, else Wide made from a copy of it.
// Null when there is nothing to encode or memory runs out.
const TBitmap* Widened(const TBitmap& bitmap, TBitmap& wide) noexcept {
  if (bitmap.Empty())
    return nullptr;
  if (bitmap.BitsPerPixel() == 24)
    return &bitmap;
  try {
    wide = bitmap;
    wide.ConvertTo24Bit();
    return &wide;
  } catch (...) {
    return nullptr;
  }
}

// libjpeg itself clamps the quality to 1..100; we do it here so that it is ours to state.
int ClampQuality(int quality) {
  return std::clamp(quality, 1, 100);
}

} // namespace

bool RecogniseJPEG(const std::uint8_t* head, std::size_t size) {
  return head && size >= 2 && head[0] == 0xFF && head[1] == 0xD8;
}

bool LoadJPEGFile(const std::u16string& fileName, TBitmap& bitmap, bool quantizeColours,
                  const TAdmit& admit, TReadReport* report, TJpegMarkers* markers,
                  bool turnUpright) {
  TFailure opening;
  const int fd = OpenForReading(fileName, &opening);
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (!file) {
    if (fd >= 0) {
      SetFailure(&opening, TFailureKind::CannotRead, std::strerror(errno));
      close(fd);
    }
    if (report)
      SetFailure(&report->Failure, opening.Kind, opening.Detail);
    bitmap.Clear();
    bitmap.Palette.clear();
    return false;
  }
  // Read through libjpeg's stdio source: no copy of the file is held.
  TCmykToSrgb colour;
  const bool ok = Decode(file, nullptr, 0, bitmap, quantizeColours || QuantizeAllJPEG(), admit,
                         report, markers, turnUpright, colour);
  std::fclose(file);
  return ok;
}

bool LoadJPEGFromMemory(const std::uint8_t* data, std::size_t size, TBitmap& bitmap,
                        bool quantizeColours, const TAdmit& admit, TJpegMarkers* markers,
                        bool turnUpright) {
  if (!data)
    size = 0; // libjpeg refuses an empty buffer with an error
  static const std::uint8_t none = 0;
  TCmykToSrgb colour;
  return Decode(nullptr, data ? data : &none, size, bitmap, quantizeColours || QuantizeAllJPEG(),
                admit, nullptr, markers, turnUpright, colour);
}

bool SaveJPEG(std::FILE* file, const TBitmap& bitmap, int quality, const TJpegMarkers* markers) {
  if (!file)
    return false;
  TBitmap wide;
  const TBitmap* picture = Widened(bitmap, wide);
  return picture && Encode(file, nullptr, *picture, ClampQuality(quality), markers);
}

bool SaveJPEGToMemory(std::vector<std::uint8_t>& out, const TBitmap& bitmap, int quality,
                      const TJpegMarkers* markers) {
  out.clear();
  TBitmap wide;
  const TBitmap* picture = Widened(bitmap, wide);
  if (picture && Encode(nullptr, &out, *picture, ClampQuality(quality), markers))
    return true;
  out.clear();
  return false;
}

std::uint64_t JPEGEncoderBytes(int width) {
  // With jpeg_set_defaults' 2x2 luminance sampling an MCU is 16 pixels wide and 16 rows high.
  const std::uint64_t padded = (static_cast<std::uint64_t>(std::max(width, 0)) + 15) / 16 * 16;
  // Colour-converted rows (3 components x 2 rows), the downsampled iMCU row (16 rows of
  // luminance, 8 of each chroma at half width: 24 bytes a column) with room to spare: 48 a
  // column. Tables (Huffman, quantisation divisors, DCT workspace), the MCU's coefficient
  // blocks, the output buffer and pool overhead: 64 KB.
  return padded * 48 + 64 * 1024;
}

void SetQuantizeAllJPEG(bool on) {
  QuantizeAll.store(on, std::memory_order_relaxed);
}

bool QuantizeAllJPEG() {
  return QuantizeAll.load(std::memory_order_relaxed);
}

} // namespace quintaro
