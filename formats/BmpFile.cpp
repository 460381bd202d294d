// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing Windows BMP files: every header form, 1 to 32 bits, bit fields and
// run-length compression on reading; uncompressed files of the bitmap's own depth on writing.
#include "formats/BmpFile.h"
#include "formats/PixelRows.h"
#include "platform/Files.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace quintaro {

namespace {

// Values of the compression field.
constexpr std::uint32_t BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitFields = 3, BiAlphaBitFields = 6;
constexpr std::size_t FileHeaderSize = 14, InfoHeaderSize = 40;
// The file's first bytes that hold every header, mask and palette entry: 14 + 124 + 16 + 256 * 4
// bytes at most, rounded up.
constexpr std::size_t HeadBytes = 2048;

// Masks of a 16- or 32-bit file without bit fields: 5-5-5 and 8-8-8.
constexpr std::uint32_t Masks16[3] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t Masks32[3] = {0xFF0000, 0x00FF00, 0x0000FF};

std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// What the headers say. Height is positive; TopDown tells the row order.
struct THeader {
  int Width = 0, Height = 0;
  bool TopDown = false;
  int Bits = 0;
  std::uint32_t Compression = BiRgb;
  std::uint32_t Masks[3] = {0, 0, 0};
  std::uint64_t PixelOffset = 0;
  std::vector<TRGBQuad> Palette;
  bool Rle() const { return Compression == BiRle8 || Compression == BiRle4; }
};

bool ValidDepth(unsigned bits, std::uint32_t compression) {
  switch (compression) {
  case BiRgb:
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  case BiRle8:
    return bits == 8;
  case BiRle4:
    return bits == 4;
  case BiBitFields:
  case BiAlphaBitFields:
    return bits == 16 || bits == 32;
  default:
    return false;
  }
}

// Reads the headers, masks and palette from Head, the first HeadSize bytes of the file. The
// palette has biClrUsed entries (2^bits when 0 or more than that), and never more than fit
// between the headers and the pixels, so that a file that lists fewer colours than its depth
// allows without saying so still reads.
bool ParseHeaders(const std::uint8_t* head, std::size_t headSize, THeader& h) {
  if (headSize < FileHeaderSize + 4 || head[0] != 'B' || head[1] != 'M')
    return false;
  h.PixelOffset = Get32(head + 10);
  const std::uint32_t infoSize = Get32(head + 14);
  switch (infoSize) {
  case 12:
  case 40:
  case 52:
  case 56:
  case 108:
  case 124:
    break;
  default:
    return false;
  }
  if (headSize < FileHeaderSize + infoSize)
    return false;
  const std::uint8_t* info = head + FileHeaderSize;
  std::int64_t width, height;
  unsigned planes, bits;
  std::uint32_t compression = BiRgb, colorsUsed = 0;
  if (infoSize == 12) { // the core form: unsigned 16-bit sizes, 3-byte palette entries
    width = Get16(info + 4);
    height = Get16(info + 6);
    planes = Get16(info + 8);
    bits = Get16(info + 10);
  } else {
    width = static_cast<std::int32_t>(Get32(info + 4));
    height = static_cast<std::int32_t>(Get32(info + 8));
    planes = Get16(info + 12);
    bits = Get16(info + 14);
    compression = Get32(info + 16);
    colorsUsed = Get32(info + 32);
  }
  if (planes == 0 || !ValidDepth(bits, compression))
    return false;
  if (width < 0 || height == std::numeric_limits<std::int32_t>::min())
    return false;
  h.Width = static_cast<int>(width);
  h.Height = static_cast<int>(height < 0 ? -height : height);
  h.TopDown = height < 0;
  h.Bits = static_cast<int>(bits);
  h.Compression = compression;

  std::size_t tableAt = FileHeaderSize + infoSize;
  if (compression == BiBitFields || compression == BiAlphaBitFields) {
    const std::uint8_t* masks = info + 40;
    if (infoSize == InfoHeaderSize) { // the masks follow the header; an alpha mask is not used
      const std::size_t count = compression == BiAlphaBitFields ? 4 : 3;
      if (headSize < tableAt + 4 * count)
        return false;
      masks = head + tableAt;
      tableAt += 4 * count;
    }
    for (int c = 0; c < 3; ++c)
      h.Masks[c] = Get32(masks + 4 * c);
    if ((h.Masks[0] | h.Masks[1] | h.Masks[2]) == 0)
      return false;
  } else if (bits == 16) {
    std::copy(Masks16, Masks16 + 3, h.Masks);
  } else if (bits == 32) {
    std::copy(Masks32, Masks32 + 3, h.Masks);
  }
  if (h.PixelOffset < tableAt)
    return false;

  if (bits <= 8) {
    const std::size_t entrySize = infoSize == 12 ? 3 : 4;
    const std::size_t most = std::size_t{1} << bits;
    std::size_t count = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
    count = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, (h.PixelOffset - tableAt) / entrySize));
    if (headSize < tableAt + count * entrySize)
      return false;
    h.Palette.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = head + tableAt + i * entrySize;
      h.Palette[i] = TRGBQuad{e[0], e[1], e[2], 0};
    }
  }
  return true;
}

void PutIndex(std::uint8_t* line, int x, unsigned index, bool fourBits) {
  if (!fourBits) {
    line[x] = static_cast<std::uint8_t>(index);
  } else if (x % 2 == 0) {
    line[x / 2] = static_cast<std::uint8_t>((line[x / 2] & 0x0F) | index << 4);
  } else {
    line[x / 2] = static_cast<std::uint8_t>((line[x / 2] & 0xF0) | index);
  }
}

// Decodes run-length compressed pixels (RLE8, or RLE4 when FourBits) into Bitmap, which comes in
// zeroed: pixels that a delta or an early end of line or of bitmap skips stay index 0. A row is
// as long as its bytes padded to 4, because common encoders code the padding too; pixels past
// the width are dropped. False when the data would run past a padded row or the last row, or
// ends before the picture is done; data that ends right after the last row's end of line is
// complete.
bool DecodeRle(const std::uint8_t* data, std::size_t size, bool fourBits, bool topDown,
               TBitmap& bitmap) {
  const std::int64_t width = bitmap.Width();
  const std::int64_t rowEnd = static_cast<std::int64_t>(bitmap.Stride()) * (fourBits ? 2 : 1);
  const int height = bitmap.Height();
  std::int64_t x = 0;
  int y = 0; // counts rows in the file's order
  auto put = [&](std::uint8_t* out, std::int64_t at, unsigned index) {
    if (at < width)
      PutIndex(out, static_cast<int>(at), index, fourBits);
  };
  std::size_t at = 0;
  auto line = [&] { return bitmap.ScanLine(topDown ? y : height - 1 - y); };
  while (size - at >= 2) {
    const unsigned count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) { // a run of Count pixels of one index (RLE4: two alternating indices)
      if (y >= height || count > rowEnd - x)
        return false;
      std::uint8_t* out = line();
      for (unsigned k = 0; k < count; ++k)
        put(out, x + k, !fourBits ? value : k % 2 == 0 ? value >> 4 : value & 0x0F);
      x += count;
    } else if (value == 0) { // end of line
      x = 0;
      if (y < height)
        ++y;
    } else if (value == 1) { // end of bitmap
      return true;
    } else if (value == 2) { // delta: right and down
      if (size - at < 2)
        return false;
      const int dx = data[at], dy = data[at + 1];
      at += 2;
      if (dx > rowEnd - x || dy >= height - y)
        return false;
      x += dx;
      y += dy;
    } else { // absolute: Value pixels given one by one, padded to a 16-bit boundary
      const std::size_t bytes = fourBits ? (value + 1) / 2 : value;
      if (size - at < bytes)
        return false;
      if (y >= height || value > rowEnd - x)
        return false;
      std::uint8_t* out = line();
      for (unsigned k = 0; k < value; ++k) {
        const unsigned index = !fourBits    ? data[at + k]
                               : k % 2 == 0 ? data[at + k / 2] >> 4
                                            : data[at + k / 2] & 0x0F;
        put(out, x + k, index);
      }
      x += value;
      at = std::min(size, at + bytes + bytes % 2); // the pad byte may be missing at the very end
    }
  }
  return y >= height;
}

// Reads Size bytes at Offset of the file; false when they are not all there.
bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const std::size_t chunk = std::min<std::size_t>(size, 1 << 30);
    const ssize_t got = pread(fd, out, chunk, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    out += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Reads a BMP of FileSize bytes whose first HeadSize bytes are Head; Read(offset, out, size)
// gives any bytes of the file and returns false when they are not there. HeadHeld is what the
// reader holds of the file besides a run-length compressed file's bytes.
template <class TRead>
bool Load(const std::uint8_t* head, std::size_t headSize, std::uint64_t fileSize,
          std::uint64_t headHeld, const TRead& read, TBitmap& bitmap, const TAdmit& admit,
          TFailure* failure, TReadReport* offer = nullptr) {
  const auto fail = [failure](TFailureKind kind, const char* detail = "") {
    SetFailure(failure, kind, detail);
    return false;
  };
  THeader h;
  if (!ParseHeaders(head, headSize, h))
    return headSize >= 2 && head[0] == 'B' && head[1] == 'M'
               ? fail(TFailureKind::Damaged, "the BMP header is not valid")
               : fail(TFailureKind::NotBMP);
  TBitmap result;
  if (h.Width > 0 && h.Height > 0) {
    // Sizes are 64-bit: a row of 2^31 pixels of 32 bits is 2^33 bytes, and 2^31 of them overflow.
    const std::uint64_t stride = TBitmap::RowBytes(h.Width, h.Bits);
    if (h.PixelOffset > fileSize)
      return fail(TFailureKind::Damaged, "the file is cut short");
    const std::uint64_t dataSize = fileSize - h.PixelOffset;
    if (!h.Rle()) {
      // A file too short for its pixels fails here, before any picture memory is asked for.
      if (stride > dataSize / static_cast<unsigned>(h.Height))
        return fail(TFailureKind::Damaged, "the file is cut short");
      // The rows may go to the conversion's sink as they are read, widened to 24 bits through a
      // row of the file's depth; a bottom-up file's from the bottom up, in the file's order.
      if (offer)
        offer->RowsFromTheBottom = !h.TopDown;
      if (OfferRows(offer, h.Width, h.Height, h.Bits, 1)) {
        if (admit && !admit(h.Width, h.Height, h.Bits, headHeld + stride))
          return fail(TFailureKind::TooLarge);
        if (!BeginRows(offer))
          return fail(TFailureKind::TooLarge);
        TBitmap line;
        line.SetSize(h.Width, 1, h.Bits);
        line.Palette = std::move(h.Palette);
        line.RedMask = h.Masks[0];
        line.GreenMask = h.Masks[1];
        line.BlueMask = h.Masks[2];
        TRowSink& sink = *offer->Rows;
        for (int i = 0; i < h.Height; ++i) {
          if (!read(h.PixelOffset + static_cast<std::uint64_t>(i) * stride, line.ScanLine(0),
                    static_cast<std::size_t>(stride)))
            return fail(TFailureKind::CannotRead);
          const int y = h.TopDown ? i : h.Height - 1 - i;
          line.WidenRow(line.ScanLine(0), sink.Row(y));
          if (!sink.Put(y))
            return fail(StopRequested() ? TFailureKind::Stopped : TFailureKind::TooLarge);
        }
        bitmap.Clear();
        return true;
      }
      if (admit && !admit(h.Width, h.Height, h.Bits, headHeld))
        return fail(TFailureKind::TooLarge);
      result.SetSize(h.Width, h.Height, h.Bits);
      for (int i = 0; i < h.Height; ++i)
        if (!read(h.PixelOffset + static_cast<std::uint64_t>(i) * stride,
                  result.ScanLine(h.TopDown ? i : h.Height - 1 - i),
                  static_cast<std::size_t>(stride)))
          return fail(TFailureKind::CannotRead);
    } else {
      // The whole file is kept so that an unchanged picture is written back as it came.
      if (fileSize > std::numeric_limits<std::size_t>::max())
        return fail(TFailureKind::TooLarge);
      if (admit && !admit(h.Width, h.Height, h.Bits, fileSize))
        return fail(TFailureKind::TooLarge);
      std::vector<std::uint8_t> file(static_cast<std::size_t>(fileSize));
      if (!read(0, file.data(), file.size()))
        return fail(TFailureKind::CannotRead);
      result.SetSize(h.Width, h.Height, h.Bits, true);
      if (!DecodeRle(file.data() + h.PixelOffset, static_cast<std::size_t>(dataSize),
                     h.Compression == BiRle4, h.TopDown, result))
        return fail(TFailureKind::Damaged, "the run-length data is not valid");
      result.OriginalFile = std::move(file);
    }
  } else {
    // A width or height of 0 is a valid file without a picture: 0 x 0 of the file's depth.
    result.SetSize(0, 0, h.Bits);
  }
  result.Palette = std::move(h.Palette);
  result.RedMask = h.Masks[0];
  result.GreenMask = h.Masks[1];
  result.BlueMask = h.Masks[2];
  bitmap = std::move(result);
  return true;
}

bool WriteAll(std::FILE* file, const std::uint8_t* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

} // namespace

bool RecogniseBMP(const std::uint8_t* head, std::size_t size) {
  return head && size >= 2 && head[0] == 'B' && head[1] == 'M';
}

bool LoadBMPFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                 TReadReport* report) {
  TFailure* failure = report ? &report->Failure : nullptr;
  TFailure opening;
  const int fd = OpenForReading(fileName, &opening);
  if (fd < 0) {
    bitmap.Clear();
    SetFailure(failure, opening.Kind, opening.Detail);
    // An empty file is a file without a picture, not an error of the reader.
    return opening.Kind == TFailureKind::EmptyFile;
  }
  bool ok = false;
  try {
    struct stat status {};
    if (fstat(fd, &status) == 0) {
      const std::uint64_t fileSize = static_cast<std::uint64_t>(status.st_size);
      std::uint8_t head[HeadBytes];
      const std::size_t headSize =
          static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, HeadBytes));
      if (ReadAt(fd, 0, head, headSize)) {
        auto read = [fd](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
          return ReadAt(fd, offset, out, size);
        };
        ok = Load(head, headSize, fileSize, headSize, read, bitmap, admit, failure, report);
      } else {
        SetFailure(failure, TFailureKind::CannotRead, std::strerror(errno));
      }
    } else {
      SetFailure(failure, TFailureKind::CannotRead, std::strerror(errno));
    }
  } catch (const std::bad_alloc&) {
    SetFailure(failure, TFailureKind::TooLarge);
    ok = false;
  } catch (...) {
    SetFailure(failure, TFailureKind::Damaged);
    ok = false;
  }
  close(fd);
  if (!ok)
    bitmap.Clear();
  return ok;
}

bool LoadBMPFromMemory(const std::uint8_t* data, std::size_t size, TBitmap& bitmap,
                       const TAdmit& admit) {
  bool ok = false;
  if (size == 0) {
    bitmap.Clear();
    return true;
  }
  try {
    auto read = [data, size](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
      if (offset > size || count > size - offset)
        return false;
      std::memcpy(out, data + offset, count);
      return true;
    };
    // The caller holds the file; only a run-length compressed file is copied.
    ok = data != nullptr && Load(data, size, size, 0, read, bitmap, admit, nullptr);
  } catch (...) {
    ok = false;
  }
  if (!ok)
    bitmap.Clear();
  return ok;
}

bool SaveBMP(std::FILE* file, const TBitmap& bitmap) {
  if (file == nullptr)
    return false;
  if (!bitmap.OriginalFile.empty())
    return WriteAll(file, bitmap.OriginalFile.data(), bitmap.OriginalFile.size()) &&
           std::fflush(file) == 0;
  if (bitmap.Empty())
    return false; // nothing to write: a BMP file always holds a picture

  const int bits = bitmap.BitsPerPixel();
  const int width = bitmap.Width(), height = bitmap.Height();
  std::size_t colors = 0;
  std::uint32_t colorsUsed = 0;
  if (bits <= 8) {
    const std::size_t most = std::size_t{1} << bits;
    // An empty palette is written as one black entry: a count of 0 would promise 2^bits entries.
    colors = std::clamp<std::size_t>(bitmap.Palette.size(), 1, most);
    if (colors < most)
      colorsUsed = static_cast<std::uint32_t>(colors);
  }
  const std::uint32_t* defaults = bits == 16 ? Masks16 : Masks32;
  const bool bitFields = (bits == 16 || bits == 32) &&
                         (bitmap.RedMask != defaults[0] || bitmap.GreenMask != defaults[1] ||
                          bitmap.BlueMask != defaults[2]);
  const std::size_t offBits = FileHeaderSize + InfoHeaderSize + (bitFields ? 12 : 0) + 4 * colors;
  const std::uint64_t stride = bitmap.Stride();
  const std::uint64_t imageSize = stride * static_cast<std::uint64_t>(height);
  // The file header counts bytes in 32 bits; a larger file cannot be written correctly.
  if (imageSize > std::numeric_limits<std::uint32_t>::max() - offBits)
    return false;

  std::vector<std::uint8_t> head(offBits, 0);
  head[0] = 'B';
  head[1] = 'M';
  Put32(&head[2], static_cast<std::uint32_t>(offBits + imageSize));
  Put32(&head[10], static_cast<std::uint32_t>(offBits));
  std::uint8_t* info = &head[FileHeaderSize];
  Put32(info, InfoHeaderSize);
  Put32(info + 4, static_cast<std::uint32_t>(width));
  Put32(info + 8, static_cast<std::uint32_t>(height)); // positive: bottom-up rows
  Put16(info + 12, 1);
  Put16(info + 14, static_cast<std::uint32_t>(bits));
  Put32(info + 16, bitFields ? BiBitFields : BiRgb);
  Put32(info + 20, static_cast<std::uint32_t>(imageSize));
  // Resolution (bytes 24 to 31) is left 0: the program never knows the size of a pixel.
  Put32(info + 32, colorsUsed);
  std::uint8_t* table = info + InfoHeaderSize;
  if (bitFields) {
    Put32(table, bitmap.RedMask);
    Put32(table + 4, bitmap.GreenMask);
    Put32(table + 8, bitmap.BlueMask);
  }
  for (std::size_t i = 0; i < colors && i < bitmap.Palette.size(); ++i) {
    const TRGBQuad& q = bitmap.Palette[i];
    std::uint8_t* e = table + 4 * i;
    e[0] = q.Blue;
    e[1] = q.Green;
    e[2] = q.Red;
  }
  if (!WriteAll(file, head.data(), head.size()))
    return false;

  // The bits after the last pixel of a row and the row's padding are written as zeros, whatever
  // the bitmap holds there.
  const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * static_cast<unsigned>(bits);
  const std::size_t used = static_cast<std::size_t>((rowBits + 7) / 8);
  const unsigned lastBits = static_cast<unsigned>(rowBits % 8);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
  for (int y = height - 1; y >= 0; --y) {
    std::memcpy(row.data(), bitmap.ScanLine(y), used);
    if (lastBits != 0)
      row[used - 1] &= static_cast<std::uint8_t>(0xFF << (8 - lastBits));
    if (!WriteAll(file, row.data(), row.size()))
      return false;
  }
  return std::fflush(file) == 0;
}

} // namespace quintaro
