// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files through libpng's sequential reading and writing APIs, row by row.
#include "formats/PngFile.h"
#include "formats/PhotoRows.h"
#include "platform/Files.h"
#include "platform/Orientation.h"
#include "platform/Stop.h"
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quintaro {

namespace {

constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// libpng's own limits: PNG's largest sides (the memory admission decides on the picture), at
// most this many ancillary chunks, and no ancillary chunk (profile, text, EXIF) larger than this
// once decompressed: the largest profile a JPEG result carries, and some room.
constexpr png_uint_32 MaxSide = 0x7FFFFFFF;
constexpr png_uint_32 MaxChunks = 1000;
constexpr png_alloc_size_t MaxChunkBytes = 20u << 20;
// What libpng holds besides the rows: its structures, zlib's inflate state and window.
constexpr std::uint64_t LibraryBytes = 64u << 10;
constexpr char XmpKey[] = "XML:com.adobe.xmp";
// Chunks after the image data (an XMP packet may come there) are read when each is at most this
// large; libpng may hold one and its inflated form.
constexpr png_alloc_size_t MaxTailBytes = 1u << 20;

// Everything of one read that outlives a jump back from libpng: the function that arms setjmp
// holds nothing else.
struct TPngRead {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::FILE* File = nullptr;
  const std::uint8_t* Bytes = nullptr; // or the bytes in memory
  std::size_t Size = 0, Offset = 0;
  bool Ended = false; // the data ended before libpng had what it asked for
  char Message[256] = {};
  std::vector<std::uint8_t> Rows; // one libpng row, or the whole picture when interlaced
  std::unique_ptr<TUprightRows> Upright;
  TFailureKind Kind = TFailureKind::None;
  // What libpng holds now, and the most it held: decompressing a profile or a text before the
  // picture is admitted may take up to MaxChunkBytes.
  std::uint64_t Held = 0, Peak = 0;
  bool Tail = false, TailFits = true; // chunks after the image data; each small enough to read
  bool KeepAlpha = false;             // a picture with alpha becomes 32 bits, its alpha kept

  ~TPngRead() {
    if (Png)
      png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
};

void OnError(png_structp png, png_const_charp message) {
  auto* read = static_cast<TPngRead*>(png_get_error_ptr(png));
  if (read->Message[0] == 0)
    std::snprintf(read->Message, sizeof read->Message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng's allocations, counted: each block is preceded by its size, 16 bytes keeping the
// alignment malloc gives.
constexpr std::size_t BlockHead = 16;

png_voidp OnMalloc(png_structp png, png_alloc_size_t size) {
  auto* read = static_cast<TPngRead*>(png_get_mem_ptr(png));
  if (size > std::numeric_limits<std::size_t>::max() - BlockHead)
    return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(size + BlockHead));
  if (!block)
    return nullptr;
  std::memcpy(block, &size, sizeof size);
  if (read) {
    read->Held += size;
    read->Peak = std::max(read->Peak, read->Held);
  }
  return block + BlockHead;
}

void OnFree(png_structp png, png_voidp pointer) {
  if (!pointer)
    return;
  auto* block = static_cast<std::uint8_t*>(pointer) - BlockHead;
  png_alloc_size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  if (auto* read = static_cast<TPngRead*>(png_get_mem_ptr(png)))
    read->Held -= std::min<std::uint64_t>(size, read->Held);
  std::free(block);
}

void OnRead(png_structp png, png_bytep out, png_size_t size) {
  auto* read = static_cast<TPngRead*>(png_get_io_ptr(png));
  std::size_t got = 0;
  if (read->File) {
    got = std::fread(out, 1, size, read->File);
  } else {
    got = std::min(size, read->Size - read->Offset);
    std::memcpy(out, read->Bytes + read->Offset, got);
    read->Offset += got;
  }
  if (got < size) {
    read->Ended = true;
    png_error(png, "the file ends early");
  }
}

std::uint64_t Mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Walks the chunk list (Read(offset, out, size) reads bytes of the file; the signature is at 0).
// False when a chunk other than the image data claims more than libpng may take for one: libpng
// takes some chunks (eXIf) whole into a buffer of the size claimed before it reads a byte of them.
// Notes whether chunks follow the image data, and whether each of them is small enough to be read.
template <class TRead> bool ChunksFit(TRead read, TPngRead& png) {
  std::uint64_t at = sizeof Signature;
  std::uint8_t header[8];
  bool image = false;
  png.TailFits = true;
  for (int count = 0; count < 1000000 && read(at, header, sizeof header); ++count) {
    const std::uint32_t length =
        (std::uint32_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    if (std::memcmp(header + 4, "IEND", 4) == 0)
      break;
    if (std::memcmp(header + 4, "IDAT", 4) == 0) {
      image = true;
    } else {
      if (length > MaxChunkBytes)
        return false;
      if (image) {
        png.Tail = true;
        png.TailFits = png.TailFits && length <= MaxTailBytes;
      }
    }
    at += 12 + std::uint64_t{length};
  }
  return true;
}

// The profile and camera data of the chunks read so far, each kept only once.
void TakeChunks(png_structp png, png_infop info, TJpegMarkers& data) {
  if (data.Icc.empty()) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile)
      data.Icc.assign(profile, profile + length);
  }
  if (data.Exif.empty()) {
    png_bytep exif = nullptr;
    png_uint_32 length = 0;
    if (png_get_eXIf_1(png, info, &length, &exif) && exif)
      data.Exif.assign(exif, exif + length);
  }
  if (data.Xmp.empty()) {
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i)
      if (texts[i].compression >= PNG_ITXT_COMPRESSION_NONE && texts[i].key &&
          std::strcmp(texts[i].key, XmpKey) == 0 && texts[i].text) {
        const auto* text = reinterpret_cast<const std::uint8_t*>(texts[i].text);
        data.Xmp.assign(text, text + texts[i].itxt_length);
        break;
      }
  }
}

// True when the file is long enough to inflate into every row of a picture of these sides:
// deflate makes at most 1032 bytes of one, and a row is at least its filter byte and a bit a
// pixel.
bool DataMayHoldRows(const TPngRead& read, int width, int height) {
  std::uint64_t bytes = read.Size;
  struct stat info {};
  if (read.File && fstat(fileno(read.File), &info) == 0)
    bytes = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  const std::uint64_t rows =
      static_cast<std::uint64_t>(height) * (1 + (static_cast<std::uint64_t>(width) + 7) / 8);
  return bytes * 1032 >= rows;
}

// Arms setjmp: only trivially destructible locals here. Every step that may throw runs in a
// function of its own, called outside libpng's frames.
bool Decode(TPngRead& read, TBitmap& bitmap, const TAdmit& admit, TReadReport* report,
            TJpegMarkers& data) {
  if (setjmp(png_jmpbuf(read.Png))) {
    // A file that ends inside the image data, once rows were read, is a picture: the rest grey.
    if (read.Ended && read.Upright && read.Upright->RowsPut() > 0 &&
        png_get_interlace_type(read.Png, read.Info) == PNG_INTERLACE_NONE) {
      const int width = static_cast<int>(png_get_image_width(read.Png, read.Info));
      const int height = static_cast<int>(png_get_image_height(read.Png, read.Info));
      while (read.Upright->RowsPut() < height) {
        std::memset(read.Upright->Row(), 128, static_cast<std::size_t>(width) * 3);
        read.Upright->Put();
      }
      read.Kind = TFailureKind::EndsEarly;
      return true;
    }
    read.Kind = TFailureKind::Damaged;
    return false;
  }
  png_set_user_limits(read.Png, MaxSide, MaxSide);
  png_set_chunk_cache_max(read.Png, MaxChunks);
  png_set_chunk_malloc_max(read.Png, MaxChunkBytes);
  // Every ancillary chunk is kept to be read; unknown ones are dropped.
  png_set_keep_unknown_chunks(read.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_read_info(read.Png, read.Info);
  TakeChunks(read.Png, read.Info, data);
  data.Orientation = data.Exif.empty() ? 0 : ExifOrientation(data.Exif.data(), data.Exif.size());

  // Palettes, grey of 1, 2 or 4 bits and tRNS become 8-bit samples and an alpha channel; 16-bit
  // samples, grey and alpha are ours to turn.
  png_set_expand(read.Png);
  const bool interlaced = png_get_interlace_type(read.Png, read.Info) != PNG_INTERLACE_NONE;
  const int passes = interlaced ? png_set_interlace_handling(read.Png) : 1;
  png_read_update_info(read.Png, read.Info);
  const int width = static_cast<int>(png_get_image_width(read.Png, read.Info));
  const int height = static_cast<int>(png_get_image_height(read.Png, read.Info));
  TSampleLayout layout;
  layout.Channels = png_get_channels(read.Png, read.Info);
  layout.Bits = png_get_bit_depth(read.Png, read.Info);
  const std::size_t rowBytes = png_get_rowbytes(read.Png, read.Info);
  if (layout.Channels < 1 || layout.Channels > 4 || (layout.Bits != 8 && layout.Bits != 16) ||
      rowBytes < static_cast<std::size_t>(width) * layout.Channels * (layout.Bits / 8))
    png_error(read.Png, "unexpected sample layout");

  const bool alpha = read.KeepAlpha && (layout.Channels == 2 || layout.Channels == 4);
  const int depth = alpha ? 32 : 24;
  const bool swaps = SwapsSides(data.Orientation);
  const int uprightWidth = swaps ? height : width;
  const int uprightHeight = swaps ? width : height;
  // The rows may go to the conversion's sink as they come instead of into the bitmap; an
  // interlaced picture's once libpng has its last pass, which needs all the rows before.
  // A tiny file that claims a huge picture is not streamed: it is refused for the memory its
  // picture would take, as any picture too large is, rather than inflated for minutes.
  if (report)
    report->DataAfterRows = read.Tail;
  const bool streams = DataMayHoldRows(read, width, height) &&
                       OfferRows(report, uprightWidth, uprightHeight, depth, data.Orientation);
  const std::uint64_t rows = Mul(rowBytes, interlaced ? static_cast<std::uint64_t>(height) : 1);
  const std::uint64_t tail = read.Tail && read.TailFits ? 2 * MaxTailBytes : 0;
  const std::uint64_t readerBytes = LibraryBytes + read.Peak + tail + rows +
                                    TUprightRows::Bytes(width, data.Orientation, depth) +
                                    data.Icc.size() + data.Exif.size() + data.Xmp.size();
  bool admitted = false;
  try {
    admitted = !admit || admit(uprightWidth, uprightHeight, depth, readerBytes);
  } catch (...) {
  }
  if (!admitted) {
    read.Kind = TFailureKind::TooLarge;
    return false;
  }
  // Taken only now that the picture is admitted; bad_alloc leaves through our frames alone.
  if (rows > std::numeric_limits<std::size_t>::max())
    throw std::bad_alloc();
  read.Rows.resize(static_cast<std::size_t>(rows));
  if (streams && !BeginRows(report)) {
    read.Kind = TFailureKind::TooLarge;
    return false;
  }
  read.Upright =
      streams
          ? std::make_unique<TUprightRows>(bitmap, *report->Rows, width, height, data.Orientation)
          : std::make_unique<TUprightRows>(bitmap, width, height, data.Orientation, depth);
  const auto toRow = alpha ? SamplesToBGRA : SamplesToBGR;

  if (!interlaced) {
    for (int y = 0; y < height; ++y) {
      if (StopRequested()) {
        read.Kind = TFailureKind::Stopped;
        return false;
      }
      png_read_row(read.Png, read.Rows.data(), nullptr);
      toRow(read.Rows.data(), width, layout, read.Upright->Row());
      if (!read.Upright->Put()) {
        read.Kind = StopRequested() ? TFailureKind::Stopped : TFailureKind::TooLarge;
        return false;
      }
    }
  } else {
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < height; ++y) {
        if (StopRequested()) {
          read.Kind = TFailureKind::Stopped;
          return false;
        }
        png_read_row(read.Png, read.Rows.data() + static_cast<std::size_t>(y) * rowBytes, nullptr);
      }
    for (int y = 0; y < height; ++y) {
      toRow(read.Rows.data() + static_cast<std::size_t>(y) * rowBytes, width, layout,
            read.Upright->Row());
      if (!read.Upright->Put()) {
        read.Kind = StopRequested() ? TFailureKind::Stopped : TFailureKind::TooLarge;
        return false;
      }
    }
  }
  read.Rows = {};
  return true;
}

// Reads what follows the image data (an XMP packet may come there); the picture is whole, so
// an error here only ends the reading.
void ReadEnd(TPngRead& read, TJpegMarkers& data) {
  if (!read.Tail || !read.TailFits)
    return;
  if (setjmp(png_jmpbuf(read.Png)))
    return;
  png_set_chunk_malloc_max(read.Png, MaxTailBytes);
  png_read_end(read.Png, read.Info);
  TakeChunks(read.Png, read.Info, data);
}

bool Load(TPngRead& read, TBitmap& bitmap, const TAdmit& admit, TReadReport* report,
          TJpegMarkers* data) {
  TFailure* failure = report ? &report->Failure : nullptr;
  read.KeepAlpha = report && report->KeepAlpha;
  TJpegMarkers ownData;
  TJpegMarkers& markers = data ? *data : ownData;
  bool ok = false;
  try {
    read.Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &read, OnError, OnWarning, &read,
                                        OnMalloc, OnFree);
    if (read.Png)
      read.Info = png_create_info_struct(read.Png);
    if (!read.Png || !read.Info) {
      SetFailure(failure, TFailureKind::TooLarge);
    } else {
      const bool fit = read.File
                           ? ChunksFit(
                                 [fd = fileno(read.File)](std::uint64_t at, std::uint8_t* out,
                                                          std::size_t size) {
                                   return pread(fd, out, size, static_cast<off_t>(at)) ==
                                          static_cast<ssize_t>(size);
                                 },
                                 read)
                           : ChunksFit(
                                 [&read](std::uint64_t at, std::uint8_t* out, std::size_t size) {
                                   const std::uint64_t from = at - sizeof Signature;
                                   if (from > read.Size || size > read.Size - from)
                                     return false;
                                   std::memcpy(out, read.Bytes + from, size);
                                   return true;
                                 },
                                 read);
      if (!fit) {
        read.Kind = TFailureKind::Damaged;
        std::snprintf(read.Message, sizeof read.Message, "a chunk larger than a photo's data");
      } else {
        png_set_read_fn(read.Png, &read, OnRead);
        png_set_sig_bytes(read.Png, sizeof Signature); // read already
        ok = Decode(read, bitmap, admit, report, markers);
      }
      if (ok && read.Kind == TFailureKind::None) {
        const int orientation = markers.Orientation;
        ReadEnd(read, markers);
        markers.Orientation = orientation; // the one the picture was turned by
      }
      if (ok && read.Kind == TFailureKind::EndsEarly && report)
        report->Warnings.push_back({TFailureKind::EndsEarly, read.Message});
      if (!ok)
        SetFailure(failure, read.Kind == TFailureKind::None ? TFailureKind::Damaged : read.Kind,
                   read.Kind == TFailureKind::Damaged ? read.Message : "");
    }
  } catch (const std::bad_alloc&) {
    SetFailure(failure, TFailureKind::TooLarge);
    ok = false;
  } catch (...) {
    SetFailure(failure, TFailureKind::Damaged);
    ok = false;
  }
  if (!ok) {
    bitmap.Clear();
    if (data)
      *data = {};
  }
  return ok;
}

// Everything of one write that outlives a jump back from libpng.
struct TPngWrite {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::FILE* File = nullptr;                // where the bytes go, or
  std::vector<std::uint8_t>* Out = nullptr; // into memory
  std::string Xmp;                          // the packet, ended by a 0 as libpng takes text
  char Message[256] = {};
  int Height = 0, Written = 0;
  bool Failed = false;

  ~TPngWrite() {
    if (Png)
      png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
};

void OnWriteError(png_structp png, png_const_charp message) {
  auto* write = static_cast<TPngWrite*>(png_get_error_ptr(png));
  if (write->Message[0] == 0)
    std::snprintf(write->Message, sizeof write->Message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void OnWrite(png_structp png, png_bytep bytes, png_size_t size) {
  auto* write = static_cast<TPngWrite*>(png_get_io_ptr(png));
  if (write->File) {
    if (std::fwrite(bytes, 1, size, write->File) != size)
      png_error(png, std::strerror(errno ? errno : EIO));
    return;
  }
  try {
    write->Out->insert(write->Out->end(), bytes, bytes + size);
  } catch (...) {
    png_error(png, "out of memory");
  }
}

void OnFlush(png_structp) {}

// Arms setjmp: only trivially destructible locals here.
bool StartPicture(TPngWrite& write, int width, int height, bool alpha, const TJpegMarkers* data) {
  if (setjmp(png_jmpbuf(write.Png)))
    return false;
  png_set_write_fn(write.Png, &write, OnWrite, OnFlush);
  // A profile libpng's checks refuse is left out with a warning instead of failing the result.
  png_set_benign_errors(write.Png, 1);
  png_set_IHDR(write.Png, write.Info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(write.Png, 6);
  if (data && !data->Icc.empty())
    png_set_iCCP(write.Png, write.Info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, data->Icc.data(),
                 static_cast<png_uint_32>(data->Icc.size()));
  if (data && !data->Exif.empty())
    png_set_eXIf_1(write.Png, write.Info, static_cast<png_uint_32>(data->Exif.size()),
                   const_cast<png_bytep>(data->Exif.data()));
  if (!write.Xmp.empty()) {
    png_text text{};
    text.compression = PNG_ITXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>(XmpKey);
    text.text = write.Xmp.data();
    text.lang = const_cast<png_charp>("");
    text.lang_key = const_cast<png_charp>("");
    png_set_text(write.Png, write.Info, &text, 1);
  }
  png_write_info(write.Png, write.Info);
  png_set_bgr(write.Png); // our rows are blue, green, red (and alpha)
  return true;
}

// Arms setjmp: only trivially destructible locals here.
bool WriteRow(TPngWrite& write, const std::uint8_t* row) {
  if (setjmp(png_jmpbuf(write.Png)))
    return false;
  png_write_row(write.Png, row);
  return true;
}

// Arms setjmp: only trivially destructible locals here.
bool EndPicture(TPngWrite& write) {
  if (setjmp(png_jmpbuf(write.Png)))
    return false;
  png_write_end(write.Png, nullptr);
  return true;
}

} // namespace

struct TPngRows::TState : TPngWrite {};

TPngRows::TPngRows() : F(std::make_unique<TState>()) {}
TPngRows::~TPngRows() = default;

bool TPngRows::Begin(std::FILE* file, std::vector<std::uint8_t>* out, int width, int height,
                     bool alpha, const TJpegMarkers* data) noexcept {
  TPngWrite& write = *F;
  if (write.Png || (!file && !out) || width < 1 || height < 1)
    return false;
  try {
    write.File = file;
    write.Out = out;
    write.Height = height;
    // XMP is text: a packet with a 0 inside is cut there, as any reader of text would.
    if (data && !data->Xmp.empty())
      write.Xmp.assign(data->Xmp.begin(),
                       std::find(data->Xmp.begin(), data->Xmp.end(), std::uint8_t{0}));
  } catch (...) {
    std::snprintf(write.Message, sizeof write.Message, "out of memory");
    return !(write.Failed = true);
  }
  write.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, OnWriteError, OnWarning);
  if (write.Png)
    write.Info = png_create_info_struct(write.Png);
  if (!write.Png || !write.Info) {
    std::snprintf(write.Message, sizeof write.Message, "out of memory");
    return !(write.Failed = true);
  }
  write.Failed = !StartPicture(write, width, height, alpha, data);
  return !write.Failed;
}

bool TPngRows::Write(const std::uint8_t* row) noexcept {
  TPngWrite& write = *F;
  if (!write.Png || write.Failed || write.Written >= write.Height)
    return false;
  ++write.Written;
  write.Failed = !WriteRow(write, row);
  return !write.Failed;
}

bool TPngRows::Finish() noexcept {
  TPngWrite& write = *F;
  if (!write.Png || write.Failed || write.Written != write.Height)
    return false;
  write.Failed = !EndPicture(write) || (write.File && std::fflush(write.File) != 0);
  return !write.Failed;
}

const char* TPngRows::Message() const {
  return F->Message;
}

bool EncodePNG(std::vector<std::uint8_t>& out, const TBitmap& bitmap, const TJpegMarkers* data,
               std::string* why) {
  out.clear();
  if (bitmap.Empty()) {
    if (why)
      *why = "no picture";
    return false;
  }
  TBitmap wide;
  const TBitmap* picture = &bitmap;
  if (bitmap.BitsPerPixel() != 24 && bitmap.BitsPerPixel() != 32) {
    wide = bitmap;
    wide.ConvertTo24Bit();
    picture = &wide;
  }
  TPngRows rows;
  bool ok = rows.Begin(nullptr, &out, picture->Width(), picture->Height(),
                       picture->BitsPerPixel() == 32, data);
  for (int y = 0; ok && y < picture->Height(); ++y)
    ok = !StopRequested() && rows.Write(picture->ScanLine(y));
  if (ok && rows.Finish())
    return true;
  if (why)
    *why = StopRequested() && !rows.Message()[0] ? "stopped" : rows.Message();
  out.clear();
  return false;
}

bool SavePNG(std::FILE* file, const TBitmap& bitmap, int, const TJpegMarkers* data) {
  std::vector<std::uint8_t> bytes;
  return EncodePNG(bytes, bitmap, data) &&
         std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

std::uint64_t PNGEncoderBytes(int width, int height) {
  // The result: at worst the rows stored (a filter byte and 4 bytes a pixel, with alpha) and
  // deflate's few bytes a block; zlib's state and window besides.
  const std::uint64_t rows =
      (static_cast<std::uint64_t>(width) * 4 + 1) * static_cast<std::uint64_t>(height);
  return rows + rows / 100 + (1u << 20);
}

bool RecognisePNG(const std::uint8_t* head, std::size_t size) {
  return head && size >= sizeof Signature && std::memcmp(head, Signature, sizeof Signature) == 0;
}

bool LoadPNGFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                 TReadReport* report, TJpegMarkers* data) {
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
    return false;
  }
  std::uint8_t head[sizeof Signature] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  bool ok = false;
  if (!RecognisePNG(head, got)) {
    if (report)
      SetFailure(&report->Failure, TFailureKind::NotPhoto, "PNG");
    bitmap.Clear();
  } else {
    TPngRead read;
    read.File = file;
    ok = Load(read, bitmap, admit, report, data);
  }
  std::fclose(file);
  return ok;
}

bool LoadPNGFromMemory(const std::uint8_t* bytes, std::size_t size, TBitmap& bitmap,
                       const TAdmit& admit, TReadReport* report, TJpegMarkers* data) {
  if (!RecognisePNG(bytes, size)) {
    if (report)
      SetFailure(&report->Failure, TFailureKind::NotPhoto, "PNG");
    bitmap.Clear();
    return false;
  }
  TPngRead read;
  read.Bytes = bytes + sizeof Signature;
  read.Size = size - sizeof Signature;
  return Load(read, bitmap, admit, report, data);
}

} // namespace quintaro
