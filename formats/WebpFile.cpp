// SPDX-License-Identifier: GPL-3.0-or-later
// The WebP reader: the file's chunks are walked first for the sides and the EXIF orientation, the
// memory is admitted, then the file is read whole and its first frame decoded by libwebp's
// incremental decoder, fed a slice at a time so that Stop is seen between slices. Its rows are not
// handed to the conversion as they come: the incremental decoder writes into a buffer of the whole
// picture, and a few bytes of a lossy stream (macroblocks that are all skipped) may decode every
// row at once, so the picture is decoded straight into the bitmap instead. The writer encodes with
// libwebp and adds the chunks of the profile and camera data with its muxer.
#include "formats/WebpFile.h"
#include "formats/ByteSource.h"
#include "formats/PixelRows.h"
#include "formats/WebpLossless.h"
#include "platform/Orientation.h"
#include "platform/Stop.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace quintaro {

namespace {

// What the decoder is fed at once: small enough that Stop answers quickly, large enough that the
// calls cost nothing next to the decoding.
constexpr std::size_t SliceBytes = 256 * 1024;
// A walk of the chunks stops after this many: an animation of more frames than that is not a
// photo, and a file of millions of empty chunks must not take long.
constexpr int MaxChunks = 1 << 16;
// Bytes of the EXIF chunk read before the memory is admitted, for its orientation.
constexpr std::size_t OrientationBytes = 64 * 1024;

std::uint32_t U24(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16;
}
std::uint32_t U32(const std::uint8_t* p) {
  return U24(p) | static_cast<std::uint32_t>(p[3]) << 24;
}

// libwebp's status in words.
const char* StatusText(VP8StatusCode status) {
  switch (status) {
  case VP8_STATUS_OK:
    return "ok";
  case VP8_STATUS_OUT_OF_MEMORY:
    return "out of memory";
  case VP8_STATUS_INVALID_PARAM:
    return "invalid parameter";
  case VP8_STATUS_BITSTREAM_ERROR:
    return "bitstream error";
  case VP8_STATUS_UNSUPPORTED_FEATURE:
    return "unsupported feature";
  case VP8_STATUS_SUSPENDED:
    return "suspended";
  case VP8_STATUS_USER_ABORT:
    return "user abort";
  case VP8_STATUS_NOT_ENOUGH_DATA:
    return "not enough data";
  }
  return "unknown status";
}

struct TChunk {
  std::uint64_t Offset = 0; // of the payload
  std::uint32_t Size = 0;
  bool Found = false;
};

// What the walk of the chunks finds.
struct TLayout {
  TChunk Vp8x, Image, Icc, Exif, Xmp; // Image: the first VP8, VP8L or ANMF chunk
  TChunk Alpha;                       // the first ALPH chunk of a still picture
  std::array<char, 4> ImageKind{};
  std::uint64_t End = 0; // where the RIFF data ends (within the file)
};

bool Walk(const TByteSource& source, TLayout& layout, std::string& why) {
  std::uint8_t riff[12];
  if (!source.Read(0, riff, sizeof riff) || !RecogniseWebP(riff, sizeof riff))
    return false; // not a WebP file: Why stays empty
  layout.End =
      std::min<std::uint64_t>(source.Size(), 8 + static_cast<std::uint64_t>(U32(riff + 4)));
  std::uint64_t at = 12;
  for (int n = 0; n < MaxChunks && at + 8 <= layout.End; ++n) {
    std::uint8_t header[8];
    if (!source.Read(at, header, sizeof header))
      break;
    TChunk chunk{at + 8, U32(header + 4), true};
    const auto is = [&header](const char* name) { return std::memcmp(header, name, 4) == 0; };
    TChunk* slot = is("VP8X")                               ? &layout.Vp8x
                   : is("VP8 ") || is("VP8L") || is("ANMF") ? &layout.Image
                   : is("ICCP")                             ? &layout.Icc
                   : is("EXIF")                             ? &layout.Exif
                   : is("XMP ")                             ? &layout.Xmp
                   : is("ALPH")                             ? &layout.Alpha
                                                            : nullptr;
    if (slot && !slot->Found) {
      *slot = chunk;
      if (slot == &layout.Image)
        std::memcpy(layout.ImageKind.data(), header, 4);
    }
    at += 8 + static_cast<std::uint64_t>(chunk.Size) + (chunk.Size & 1);
  }
  if (!layout.Image.Found) {
    why = "no image data";
    return false;
  }
  return true;
}

// Reads a chunk's payload, cut to what the file holds and to Limit bytes.
std::vector<std::uint8_t> ReadChunk(const TByteSource& source, const TChunk& chunk,
                                    std::uint64_t limit) {
  std::vector<std::uint8_t> bytes;
  if (!chunk.Found || chunk.Offset >= source.Size())
    return bytes;
  const std::uint64_t size =
      std::min({static_cast<std::uint64_t>(chunk.Size), source.Size() - chunk.Offset, limit});
  bytes.resize(static_cast<std::size_t>(size));
  if (!source.Read(chunk.Offset, bytes.data(), bytes.size()))
    bytes.clear();
  return bytes;
}

// An EXIF chunk holds the TIFF header and IFDs; some writers put JPEG's "Exif\0\0" before them.
void DropExifName(std::vector<std::uint8_t>& exif) {
  static const std::uint8_t name[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (exif.size() >= 6 && std::memcmp(exif.data(), name, 6) == 0)
    exif.erase(exif.begin(), exif.begin() + 6);
}

// The bytes of a lossless stream's header read before the memory is admitted; a stream whose
// header goes on further is read up to HeaderBytesAtMost.
constexpr std::uint64_t HeaderBytes = 1 << 20;
constexpr std::uint64_t HeaderBytesAtMost = 16 << 20;

// What libwebp's lossless decoder holds for the stream at Offset (Size bytes) of a picture
// Width x Height, from its header; the most the format allows when the header cannot be read.
std::uint64_t LosslessBytes(const TByteSource& source, std::uint64_t offset, std::uint32_t size,
                            int width, int height, bool withSignature) {
  TLosslessHeader header;
  const TChunk chunk{offset, size, true};
  if (source.Data() && offset <= source.Size()) {
    const std::size_t held =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, source.Size() - offset));
    if (ReadLosslessHeader(source.Data() + offset, held, width, height, withSignature, header))
      return LosslessDecoderBytes(header, height, width);
  } else {
    for (const std::uint64_t limit : {HeaderBytes, HeaderBytesAtMost}) {
      const std::vector<std::uint8_t> bytes = ReadChunk(source, chunk, limit);
      if (ReadLosslessHeader(bytes.data(), bytes.size(), width, height, withSignature, header))
        return LosslessDecoderBytes(header, height, width);
      if (bytes.size() < limit)
        break; // the stream was read whole
    }
  }
  return LosslessDecoderBytesAtMost(width, height);
}

// What the decoder holds for the first frame besides the rows it hands over: a lossless stream's
// pixels and tables, or a lossy one's alpha plane and, when the plane is compressed, its
// lossless decoder. Width x Height are a still picture's sides; a frame of an animation is found
// inside its ANMF chunk, with its own.
std::uint64_t FrameDecoderBytes(const TByteSource& source, const TLayout& layout, int width,
                                int height) {
  TChunk image = layout.Image, alpha = layout.Alpha;
  bool lossless = std::memcmp(layout.ImageKind.data(), "VP8L", 4) == 0;
  if (std::memcmp(layout.ImageKind.data(), "ANMF", 4) == 0) {
    std::uint8_t frame[16];
    if (image.Size < sizeof frame || !source.Read(image.Offset, frame, sizeof frame))
      return 0; // the demuxer refuses the frame
    width = static_cast<int>(U24(frame + 6)) + 1;
    height = static_cast<int>(U24(frame + 9)) + 1;
    image.Found = alpha.Found = false;
    const std::uint64_t end = image.Offset + image.Size;
    for (std::uint64_t at = image.Offset + sizeof frame; at + 8 <= end && !image.Found;) {
      std::uint8_t header[8];
      if (!source.Read(at, header, sizeof header))
        break;
      const TChunk chunk{at + 8, U32(header + 4), true};
      if (std::memcmp(header, "ALPH", 4) == 0)
        alpha = chunk;
      else if (std::memcmp(header, "VP8 ", 4) == 0 || std::memcmp(header, "VP8L", 4) == 0) {
        image = chunk;
        lossless = header[3] == 'L';
      }
      at += 8 + static_cast<std::uint64_t>(chunk.Size) + (chunk.Size & 1);
    }
    if (!image.Found)
      return 0;
  }
  if (lossless)
    return LosslessBytes(source, image.Offset, image.Size, width, height, true);
  if (!alpha.Found)
    return 0;
  const std::uint64_t plane = static_cast<std::uint64_t>(width) * static_cast<unsigned>(height);
  std::uint8_t method = 0;
  if (alpha.Size < 1 || !source.Read(alpha.Offset, &method, 1) || (method & 3) != 1)
    return plane;
  return plane + LosslessBytes(source, alpha.Offset + 1, alpha.Size - 1, width, height, false);
}

struct TFrameDecoder {
  WebPIDecoder* Decoder = nullptr;
  WebPDemuxer* Demuxer = nullptr;
  WebPIterator Frame{};
  bool HasFrame = false;
  ~TFrameDecoder() {
    if (Decoder)
      WebPIDelete(Decoder);
    if (HasFrame)
      WebPDemuxReleaseIterator(&Frame);
    if (Demuxer)
      WebPDemuxDelete(Demuxer);
  }
};

bool Load(const TByteSource& source, TBitmap& bitmap, const TAdmit& admit, TReadReport* report,
          TJpegMarkers* data) {
  TFailure* failure = report ? &report->Failure : nullptr;
  const auto fail = [failure](TFailureKind kind, std::string detail = {}) {
    SetFailure(failure, kind, std::move(detail));
    return false;
  };

  // The header: the canvas's sides, the first image's kind, the orientation.
  TLayout layout;
  std::string why;
  if (!Walk(source, layout, why))
    return why.empty() ? fail(TFailureKind::NotPhoto, "WebP") : fail(TFailureKind::Damaged, why);
  int width = 0, height = 0;
  int stillWidth = 0, stillHeight = 0; // a still picture's sides as its bitstream gives them
  bool animated = false, alpha = false;
  if (layout.Vp8x.Found) {
    std::uint8_t vp8x[10];
    if (layout.Vp8x.Size < 10 || !source.Read(layout.Vp8x.Offset, vp8x, sizeof vp8x))
      return fail(TFailureKind::Damaged, "the VP8X chunk is cut short");
    animated = (vp8x[0] & 0x02) != 0;
    alpha = (vp8x[0] & 0x10) != 0;
    width = static_cast<int>(U24(vp8x + 4)) + 1;
    height = static_cast<int>(U24(vp8x + 7)) + 1;
  }
  if (!animated) {
    std::uint8_t head[64] = {};
    const std::uint64_t headAt = layout.Image.Offset - 8;
    const std::size_t headSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, layout.End - headAt));
    WebPBitstreamFeatures features;
    if (!source.Read(headAt, head, headSize))
      return fail(TFailureKind::Damaged, StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
    const VP8StatusCode status = WebPGetFeatures(head, headSize, &features);
    if (status != VP8_STATUS_OK)
      return fail(TFailureKind::Damaged, StatusText(status));
    stillWidth = features.width;
    stillHeight = features.height;
    if (!layout.Vp8x.Found) {
      width = features.width;
      height = features.height;
    }
    alpha = alpha || features.has_alpha;
  }
  if (width <= 0 || height <= 0)
    return fail(TFailureKind::Damaged, "the picture has no size");
  std::vector<std::uint8_t> exif = ReadChunk(source, layout.Exif, OrientationBytes);
  DropExifName(exif);
  const int orientation = ExifOrientation(exif.data(), exif.size());
  if (data)
    data->Orientation = orientation;
  const bool swaps = SwapsSides(orientation);

  // What the reader holds besides the upright picture: the file, the decoded frame unless it is
  // decoded straight into the picture, the decoder (a lossless frame is held whole as 32-bit
  // pixels with its Huffman tables, a lossy one keeps its caches of macroblock rows, about 128
  // bytes a column, and its alpha plane), the band of the turn and the camera data.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<unsigned>(height);
  const bool direct = !animated && !alpha && !MirrorsRows(orientation) && !swaps &&
                      UprightRow(orientation, height, 0) == 0;
  // Asked to, a picture with alpha keeps it: 32 bits, straight alpha.
  const bool keepAlpha = alpha && report && report->KeepAlpha;
  const int depth = keepAlpha ? 32 : 24;
  const std::size_t pixelBytes = keepAlpha ? 4 : 3;
  std::uint64_t readerBytes = (source.Data() ? 0 : source.Size()) + 256 * 1024 +
                              static_cast<std::uint64_t>(width) * 128 +
                              TUprightRows::Bytes(width, orientation, depth);
  if (!direct)
    readerBytes += pixels * (alpha ? 4 : 3);
  readerBytes += animated ? FrameDecoderBytes(source, layout, width, height)
                          : FrameDecoderBytes(source, layout, stillWidth, stillHeight);
  if (data) {
    for (const TChunk* chunk : {&layout.Icc, &layout.Exif, &layout.Xmp})
      if (chunk->Found)
        readerBytes += chunk->Size;
  }
  const int uprightWidth = swaps ? height : width, uprightHeight = swaps ? width : height;
  if (admit && !admit(uprightWidth, uprightHeight, depth, readerBytes))
    return fail(TFailureKind::TooLarge);

  if (data) {
    data->Icc = ReadChunk(source, layout.Icc, MaxIccBytes);
    data->Exif = ReadChunk(source, layout.Exif, layout.Exif.Size);
    DropExifName(data->Exif);
    data->Xmp = ReadChunk(source, layout.Xmp, layout.Xmp.Size);
  }

  // The file's bytes, and its first frame.
  std::vector<std::uint8_t> file;
  const std::uint8_t* bytes = source.Data();
  if (!bytes) {
    file.resize(static_cast<std::size_t>(layout.End));
    if (!source.Read(0, file.data(), file.size()))
      return fail(TFailureKind::CannotRead, "the file changed while it was read");
    bytes = file.data();
  }
  TFrameDecoder d;
  WebPData whole{bytes, static_cast<std::size_t>(layout.End)};
  WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
  d.Demuxer = WebPDemuxPartial(&whole, &state);
  if (!d.Demuxer || state == WEBP_DEMUX_PARSE_ERROR || state == WEBP_DEMUX_PARSING_HEADER)
    return fail(TFailureKind::Damaged, state == WEBP_DEMUX_PARSING_HEADER
                                           ? StatusText(VP8_STATUS_NOT_ENOUGH_DATA)
                                           : "the chunks cannot be parsed");
  if (static_cast<int>(WebPDemuxGetI(d.Demuxer, WEBP_FF_CANVAS_WIDTH)) != width ||
      static_cast<int>(WebPDemuxGetI(d.Demuxer, WEBP_FF_CANVAS_HEIGHT)) != height)
    return fail(TFailureKind::Damaged, "the canvas and the picture differ in size");
  d.HasFrame = WebPDemuxGetFrame(d.Demuxer, 1, &d.Frame) != 0;
  if (!d.HasFrame || d.Frame.fragment.size == 0)
    return fail(TFailureKind::Damaged, StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
  const int frameWidth = d.Frame.width, frameHeight = d.Frame.height;
  const int left = d.Frame.x_offset, top = d.Frame.y_offset;
  if (frameWidth <= 0 || frameHeight <= 0 || left < 0 || top < 0 || frameWidth > width - left ||
      frameHeight > height - top)
    return fail(TFailureKind::Damaged, "the frame lies outside the canvas");
  const bool frameAlpha = d.Frame.has_alpha != 0;
  if (frameAlpha && !alpha)
    return fail(TFailureKind::Damaged, "the frame has alpha that the header does not declare");
  const bool intoPicture = direct && !frameAlpha && frameWidth == width && frameHeight == height;

  // Decoded straight into the picture, or into a frame of its own.
  TBitmap result;
  std::vector<std::uint8_t> frame;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    return fail(TFailureKind::Damaged, StatusText(VP8_STATUS_INVALID_PARAM));
  const int frameBytes = frameAlpha ? 4 : 3;
  config.output.colorspace = frameAlpha ? MODE_BGRA : MODE_BGR;
  config.output.is_external_memory = 1;
  if (intoPicture) {
    result.SetSize(width, height, 24);
    config.output.u.RGBA.rgba = result.ScanLine(0);
    config.output.u.RGBA.stride = static_cast<int>(result.Stride());
    config.output.u.RGBA.size = result.Stride() * static_cast<std::size_t>(height);
  } else {
    frame.resize(static_cast<std::size_t>(frameWidth) * frameBytes * frameHeight);
    config.output.u.RGBA.rgba = frame.data();
    config.output.u.RGBA.stride = frameWidth * frameBytes;
    config.output.u.RGBA.size = frame.size();
  }
  d.Decoder = WebPINewDecoder(&config.output);
  if (!d.Decoder)
    return fail(TFailureKind::TooLarge);
  const std::uint8_t* fragment = d.Frame.fragment.bytes;
  const std::size_t fragmentSize = d.Frame.fragment.size;
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (std::size_t fed = 0; fed < fragmentSize && status == VP8_STATUS_SUSPENDED;) {
    if (StopRequested())
      return fail(TFailureKind::Stopped);
    fed = std::min(fragmentSize, fed + SliceBytes);
    status = WebPIUpdate(d.Decoder, fragment, fed);
  }
  if (StopRequested())
    return fail(TFailureKind::Stopped);
  int rows = 0;
  if (status == VP8_STATUS_SUSPENDED || status == VP8_STATUS_NOT_ENOUGH_DATA) {
    // The data ends before the picture does: the rows decoded are kept, the others are white.
    int w = 0, h = 0, stride = 0;
    if (!WebPIDecGetRGB(d.Decoder, &rows, &w, &h, &stride) || rows <= 0)
      return fail(TFailureKind::Damaged, StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
    rows = std::min(rows, frameHeight);
    if (report)
      report->Warnings.push_back({TFailureKind::EndsEarly, {}});
    for (int y = rows; y < frameHeight; ++y) {
      std::uint8_t* row = intoPicture ? result.ScanLine(y)
                                      : frame.data() + static_cast<std::size_t>(y) *
                                                           static_cast<std::size_t>(frameWidth) *
                                                           frameBytes;
      std::memset(row, 0xFF, static_cast<std::size_t>(frameWidth) * frameBytes);
    }
  } else if (status != VP8_STATUS_OK) {
    return fail(status == VP8_STATUS_OUT_OF_MEMORY ? TFailureKind::TooLarge : TFailureKind::Damaged,
                StatusText(status));
  }
  WebPIDelete(d.Decoder);
  d.Decoder = nullptr;

  if (!intoPicture) {
    // The frame on its canvas (white where it has none, or transparent when the alpha is kept),
    // over white or with its alpha, turned upright.
    TUprightRows upright(result, width, height, orientation, depth);
    const TSampleOrder order = frameAlpha ? TSampleOrder::BGRA : TSampleOrder::BGR;
    const auto toRow = keepAlpha ? RowToBGRA : RowToBGR;
    const int canvas = keepAlpha ? 0 : 0xFF;
    for (int y = 0; y < height; ++y) {
      if ((y & 63) == 0 && StopRequested())
        return fail(TFailureKind::Stopped);
      std::uint8_t* row = upright.Row();
      if (y < top || y >= top + frameHeight) {
        std::memset(row, canvas, static_cast<std::size_t>(width) * pixelBytes);
      } else {
        std::memset(row, canvas, static_cast<std::size_t>(left) * pixelBytes);
        toRow(frame.data() + static_cast<std::size_t>(y - top) * frameWidth * frameBytes, order,
              frameWidth, row + static_cast<std::size_t>(left) * pixelBytes);
        std::memset(row + static_cast<std::size_t>(left + frameWidth) * pixelBytes, canvas,
                    static_cast<std::size_t>(width - left - frameWidth) * pixelBytes);
      }
      upright.Put();
    }
  }
  bitmap = std::move(result);
  return true;
}

bool LoadFrom(const TByteSource& source, TBitmap& bitmap, const TAdmit& admit, TReadReport* report,
              TJpegMarkers* data) {
  bool ok = false;
  try {
    ok = Load(source, bitmap, admit, report, data);
  } catch (const std::bad_alloc&) {
    SetFailure(report ? &report->Failure : nullptr, TFailureKind::TooLarge);
  } catch (const std::length_error&) {
    SetFailure(report ? &report->Failure : nullptr, TFailureKind::TooLarge);
  }
  if (!ok) {
    bitmap.Clear();
    if (data)
      *data = {};
  }
  return ok;
}

} // namespace

bool RecogniseWebP(const std::uint8_t* head, std::size_t size) {
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

bool LoadWebPFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
                  TReadReport* report, TJpegMarkers* data) {
  TFailure opening;
  const TByteSource source(fileName, &opening);
  if (!source.IsOpen()) {
    bitmap.Clear();
    if (report)
      SetFailure(&report->Failure, opening.Kind, opening.Detail);
    return false;
  }
  return LoadFrom(source, bitmap, admit, report, data);
}

bool LoadWebPFromMemory(const std::uint8_t* bytes, std::size_t size, TBitmap& bitmap,
                        const TAdmit& admit, TReadReport* report, TJpegMarkers* data) {
  const TByteSource source(bytes, size);
  return LoadFrom(source, bitmap, admit, report, data);
}

namespace {

const char* EncodingErrorText(WebPEncodingError error) {
  switch (error) {
  case VP8_ENC_ERROR_OUT_OF_MEMORY:
  case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
    return "out of memory";
  case VP8_ENC_ERROR_BAD_DIMENSION:
    return "the picture is too large for WebP";
  case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
  case VP8_ENC_ERROR_PARTITION_OVERFLOW:
    return "the picture's data is too large for WebP";
  case VP8_ENC_ERROR_USER_ABORT:
    return "stopped";
  default:
    return "libwebp could not encode the picture";
  }
}

// Stops the encoder between macroblock rows when the batch is stopped.
int EncodingProgress(int, const WebPPicture*) {
  return StopRequested() ? 0 : 1;
}

// Adds Data's blocks to the bare bitstream in Out as chunks.
bool AddChunks(std::vector<std::uint8_t>& out, const TJpegMarkers& data, std::string* why) {
  const std::pair<const char*, const std::vector<std::uint8_t>*> chunks[] = {
      {"ICCP", &data.Icc}, {"EXIF", &data.Exif}, {"XMP ", &data.Xmp}};
  if (std::none_of(std::begin(chunks), std::end(chunks),
                   [](const auto& chunk) { return !chunk.second->empty(); }))
    return true;
  const WebPData image{out.data(), out.size()};
  WebPMux* mux = WebPMuxCreate(&image, 0);
  if (!mux) {
    if (why)
      *why = "libwebp's muxer could not read the encoded picture";
    return false;
  }
  bool ok = true;
  for (const auto& [name, block] : chunks) {
    if (block->empty())
      continue;
    const WebPData chunk{block->data(), block->size()};
    ok = ok && WebPMuxSetChunk(mux, name, &chunk, 0) == WEBP_MUX_OK;
  }
  WebPData assembled{};
  ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  WebPMuxDelete(mux);
  if (ok) {
    try {
      out.assign(assembled.bytes, assembled.bytes + assembled.size);
    } catch (...) {
      WebPDataClear(&assembled);
      throw;
    }
  } else if (why) {
    *why = "libwebp's muxer could not add the profile and camera data";
  }
  WebPDataClear(&assembled);
  return ok;
}

} // namespace

bool EncodeWebP(std::vector<std::uint8_t>& out, const TBitmap& bitmap, int quality,
                const TJpegMarkers* data, std::string* why) {
  out.clear();
  const auto refuse = [why](const char* text) {
    if (why)
      *why = text;
    return false;
  };
  if (bitmap.Empty())
    return refuse("no picture");
  if (bitmap.Width() > MaxWebPSide || bitmap.Height() > MaxWebPSide)
    return refuse("the picture is too large for WebP (16383 pixels a side at most)");
  TBitmap wide;
  const TBitmap* picture = &bitmap;
  if (bitmap.BitsPerPixel() != 24 && bitmap.BitsPerPixel() != 32) {
    wide = bitmap;
    wide.ConvertTo24Bit();
    picture = &wide;
  }
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT,
                        static_cast<float>(std::clamp(quality, 1, 100))))
    return refuse("libwebp's version does not match");
  config.method = 4;
  WebPPicture pic;
  if (!WebPPictureInit(&pic))
    return refuse("libwebp's version does not match");
  pic.width = picture->Width();
  pic.height = picture->Height();
  pic.progress_hook = EncodingProgress;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  // Our rows are blue, green, red (and straight alpha) with row 0 at the top, as libwebp's BGR
  // and BGRA imports take them.
  const int stride = static_cast<int>(picture->Stride());
  bool ok = picture->BitsPerPixel() == 32
                ? WebPPictureImportBGRA(&pic, picture->ScanLine(0), stride)
                : WebPPictureImportBGR(&pic, picture->ScanLine(0), stride);
  ok = ok && WebPEncode(&config, &pic);
  const WebPEncodingError error = pic.error_code;
  WebPPictureFree(&pic);
  wide.Clear();
  if (!ok) {
    WebPMemoryWriterClear(&writer);
    return refuse(EncodingErrorText(error));
  }
  try {
    out.assign(writer.mem, writer.mem + writer.size);
  } catch (...) {
    WebPMemoryWriterClear(&writer);
    throw;
  }
  WebPMemoryWriterClear(&writer);
  return !data || AddChunks(out, *data, why);
}

bool SaveWebP(std::FILE* file, const TBitmap& bitmap, int quality, const TJpegMarkers* data) {
  std::vector<std::uint8_t> bytes;
  return EncodeWebP(bytes, bitmap, quality, data) &&
         std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

std::uint64_t WebPEncoderBytes(int width, int height) {
  // The picture as YUV 4:2:0 (1.5 bytes a pixel) with its alpha plane (1 more), libwebp's own rows
  // and tokens (about as much again), and the result, which at the highest quality stays below
  // the picture's 4 bytes a pixel.
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 9 + (1u << 20);
}

} // namespace quintaro
