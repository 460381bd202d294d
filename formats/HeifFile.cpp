// SPDX-License-Identifier: GPL-3.0-or-later
// The HEIC, HEIF and AVIF reader: libheif reads the boxes through our own reader of the file (no
// copy of it is held), the memory is admitted from the primary image's sides and the codec's own
// frames (HeifCodec), then libheif decodes it with its transformations into 8-bit interleaved RGB
// or RGBA, which is copied into the bitmap. libheif hands over the whole picture at once, so its
// rows cannot go to the conversion as they are decoded.
// The AVIF writer hands libheif an interleaved RGB picture with the profile and camera data.
#include "formats/HeifFile.h"
#include "formats/ByteSource.h"
#include "formats/HeifCodec.h"
#include "formats/PixelRows.h"
#include "platform/Stop.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <lcms2.h>
#include <libheif/heif.h>
#include <new>
#include <thread>

namespace quintaro {

namespace {

std::atomic<int> DecodingThreads{
    static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))};

// Blocks of camera data larger than this are left out: the JPEG result holds far less.
constexpr std::size_t MaxBlockBytes = 1 << 20;

// libheif reads the file through this, at any position.
struct TReaderState {
  const TByteSource* Source;
  std::int64_t Position = 0;
};

std::int64_t ReaderPosition(void* user) {
  return static_cast<TReaderState*>(user)->Position;
}
int ReaderRead(void* out, std::size_t size, void* user) {
  auto* state = static_cast<TReaderState*>(user);
  if (state->Position < 0 ||
      !state->Source->Read(static_cast<std::uint64_t>(state->Position), out, size))
    return 1;
  state->Position += static_cast<std::int64_t>(size);
  return 0;
}
int ReaderSeek(std::int64_t position, void* user) {
  auto* state = static_cast<TReaderState*>(user);
  if (position < 0 || static_cast<std::uint64_t>(position) > state->Source->Size())
    return 1;
  state->Position = position;
  return 0;
}
heif_reader_grow_status ReaderWait(std::int64_t target, void* user) {
  const auto* state = static_cast<TReaderState*>(user);
  return target >= 0 && static_cast<std::uint64_t>(target) <= state->Source->Size()
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader FileReader = {1, ReaderPosition, ReaderRead, ReaderSeek, ReaderWait};

struct THeif {
  heif_context* Context = heif_context_alloc();
  heif_image_handle* Handle = nullptr;
  heif_image* Image = nullptr;
  heif_decoding_options* Options = nullptr;
  heif_color_profile_nclx* Nclx = nullptr;
  ~THeif() {
    if (Nclx)
      heif_nclx_color_profile_free(Nclx);
    if (Options)
      heif_decoding_options_free(Options);
    if (Image)
      heif_image_release(Image);
    if (Handle)
      heif_image_handle_release(Handle);
    if (Context)
      heif_context_free(Context);
  }
};

TFailureKind KindOf(const heif_error& error) {
  return error.code == heif_error_Memory_allocation_error ||
                 error.subcode == heif_suberror_Security_limit_exceeded
             ? TFailureKind::TooLarge
             : TFailureKind::Damaged;
}

// The metadata blocks of one type (and content type, for "mime"), the first one that fits.
std::vector<std::uint8_t> MetadataBlock(const heif_image_handle* handle, const char* type,
                                        const char* contentType) {
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
  if (count <= 0)
    return {};
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  const int listed =
      heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
  for (int i = 0; i < listed; ++i) {
    if (contentType) {
      const char* content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
      if (!content || std::strcmp(content, contentType) != 0)
        continue;
    }
    const std::size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
    if (size == 0 || size > MaxBlockBytes)
      continue;
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, ids[i], block.data()).code == heif_error_Ok)
      return block;
  }
  return {};
}

// An Exif block starts with the offset of the TIFF header after it (big-endian, 32 bits), with
// JPEG's "Exif\0\0" usually between.
std::vector<std::uint8_t> ExifTiff(std::vector<std::uint8_t> block) {
  if (block.size() < 4)
    return {};
  const std::uint32_t offset =
      static_cast<std::uint32_t>(block[0]) << 24 | block[1] << 16 | block[2] << 8 | block[3];
  if (offset > block.size() - 4)
    return {};
  block.erase(block.begin(), block.begin() + 4 + offset);
  static const std::uint8_t name[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (block.size() >= 6 && std::memcmp(block.data(), name, 6) == 0)
    block.erase(block.begin(), block.begin() + 6);
  return block;
}

// The profile: the file's ICC profile (prof, rICC), or one made from its nclx description.
std::vector<std::uint8_t> Profile(THeif& h) {
  const std::size_t size = heif_image_handle_get_raw_color_profile_size(h.Handle);
  if (size > 0 && size <= MaxIccBytes) {
    std::vector<std::uint8_t> icc(size);
    if (heif_image_handle_get_raw_color_profile(h.Handle, icc.data()).code == heif_error_Ok)
      return icc;
  }
  if (heif_image_handle_get_nclx_color_profile(h.Handle, &h.Nclx).code != heif_error_Ok || !h.Nclx)
    return {};
  return NclxProfile(h.Nclx->color_primaries, h.Nclx->transfer_characteristics);
}

bool Load(THeif& h, const TByteSource& source, int threads, TBitmap& bitmap, const TAdmit& admit,
          TReadReport* report, TJpegMarkers* data) {
  TFailure* failure = report ? &report->Failure : nullptr;
  const auto fail = [failure](TFailureKind kind, std::string detail = {}) {
    SetFailure(failure, kind, std::move(detail));
    return false;
  };
  heif_error error = heif_context_get_primary_image_handle(h.Context, &h.Handle);
  if (error.code != heif_error_Ok)
    return fail(KindOf(error), error.message);
  // Sides after libheif's transformations (irot swaps them, clap crops).
  const int width = heif_image_handle_get_width(h.Handle);
  const int height = heif_image_handle_get_height(h.Handle);
  if (width <= 0 || height <= 0)
    return fail(TFailureKind::Damaged, "the image has no size");
  const bool alpha = heif_image_handle_has_alpha_channel(h.Handle) != 0;
  // Asked to, a picture with alpha keeps it: 32 bits, straight alpha.
  const bool keepAlpha = alpha && report && report->KeepAlpha;
  const int bits = heif_image_handle_get_luma_bits_per_pixel(h.Handle);
  if (data) {
    data->Orientation = 1;
    data->Icc = Profile(h);
    data->Exif = ExifTiff(MetadataBlock(h.Handle, "Exif", nullptr));
    data->Xmp = MetadataBlock(h.Handle, "mime", "application/rdf+xml");
  }

  // The decoders size their frames by the codec's own headers, which may name a larger frame
  // than the sides above: those headers are read before anything is decoded.
  THeifCodecFrames frames;
  std::string detail;
  if (!ReadHeifCodecFrames(source, threads, frames, detail))
    return fail(TFailureKind::Damaged, std::move(detail));
  // What libheif holds while it decodes: the decoders' frames and copies of the coded data (at
  // least two pictures of three full planes at the image's sides), the decoded planes with alpha
  // and a turned or cropped copy of them, at the larger of the image's and the codec's sides, and
  // the interleaved 8-bit output.
  const std::uint64_t sampleBytes = bits > 8 || frames.WideSamples ? 2 : 1;
  const std::uint64_t pixels =
      HeifPlanePixels(static_cast<unsigned>(width), static_cast<unsigned>(height));
  const std::uint64_t planes =
      std::max(pixels, frames.LargestImageFrame) * sampleBytes * 2 * 3 +
      (alpha ? std::max(pixels, frames.LargestAlphaFrame) * sampleBytes * 2 : 0);
  const std::uint64_t readerBytes =
      std::max(6 * sampleBytes * pixels, frames.DecoderBytes) + planes +
      std::max(pixels, frames.LargestImageFrame) * (alpha ? 4 : 3) + (4u << 20) +
      (data ? data->Icc.size() + data->Exif.size() + data->Xmp.size() : 0);
  if (admit && !admit(width, height, keepAlpha ? 32 : 24, readerBytes))
    return fail(TFailureKind::TooLarge);
  if (StopRequested())
    return fail(TFailureKind::Stopped);

  // libheif gives no way to stop within a decode: Stop is seen right after it.
  h.Options = heif_decoding_options_alloc();
  if (!h.Options)
    return fail(TFailureKind::TooLarge);
  h.Options->convert_hdr_to_8bit = 1;
  error = heif_decode_image(h.Handle, &h.Image, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            h.Options);
  if (error.code != heif_error_Ok)
    return fail(KindOf(error), error.message);
  if (StopRequested())
    return fail(TFailureKind::Stopped);
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(h.Image, heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(h.Image, heif_channel_interleaved);
  const int hh = heif_image_get_height(h.Image, heif_channel_interleaved);
  if (!plane || w <= 0 || hh <= 0 || w > width || hh > height ||
      heif_image_get_bits_per_pixel_range(h.Image, heif_channel_interleaved) != 8)
    return fail(TFailureKind::Damaged, "the decoded image is not the one the header describes");

  TBitmap result;
  result.SetSize(w, hh, keepAlpha ? 32 : 24);
  const TSampleOrder order = alpha ? TSampleOrder::RGBA : TSampleOrder::RGB;
  const auto toRow = keepAlpha ? RowToBGRA : RowToBGR;
  for (int y = 0; y < hh; ++y) {
    if ((y & 63) == 0 && StopRequested())
      return fail(TFailureKind::Stopped);
    toRow(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), order, w,
          result.ScanLine(y));
  }
  bitmap = std::move(result);
  return true;
}

// Reads the boxes from Source (a file through our reader, memory as it is), then loads.
bool LoadFrom(const TByteSource& source, TBitmap& bitmap, const TAdmit& admit, TReadReport* report,
              TJpegMarkers* data) {
  TFailure* failure = report ? &report->Failure : nullptr;
  bool ok = false;
  try {
    THeif h;
    TReaderState state{&source};
    if (!h.Context) {
      SetFailure(failure, TFailureKind::TooLarge);
    } else {
      heif_context_set_maximum_image_size_limit(h.Context, MaxHEIFSide);
      // One thread is the calling one: libheif would start a thread of its own for it.
      const int threads = HEIFDecodingThreads();
      heif_context_set_max_decoding_threads(h.Context, threads > 1 ? threads : 0);
      const heif_error error =
          source.Data()
              ? heif_context_read_from_memory_without_copy(
                    h.Context, source.Data(), static_cast<std::size_t>(source.Size()), nullptr)
              : heif_context_read_from_reader(h.Context, &FileReader, &state, nullptr);
      if (error.code != heif_error_Ok)
        SetFailure(failure, KindOf(error), error.message);
      else
        ok = Load(h, source, threads, bitmap, admit, report, data);
    }
  } catch (const std::bad_alloc&) {
    SetFailure(failure, TFailureKind::TooLarge);
  } catch (const std::length_error&) {
    SetFailure(failure, TFailureKind::TooLarge);
  }
  if (!ok) {
    bitmap.Clear();
    if (data)
      *data = {};
  }
  return ok;
}

// Chromaticities (x, y) of red, green, blue and white of the nclx primaries we describe.
struct TPrimaries {
  double Red[2], Green[2], Blue[2], White[2];
  const char* Name;
};
constexpr double D65[2] = {0.3127, 0.3290};

bool PrimariesOf(int code, TPrimaries& p) {
  switch (code) {
  case 1: // BT.709, sRGB
  case 2: // unspecified: taken as BT.709
    p = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, {D65[0], D65[1]}, "BT.709"};
    return true;
  case 4: // BT.470 System M
    p = {{0.67, 0.33}, {0.21, 0.71}, {0.14, 0.08}, {0.310, 0.316}, "BT.470 M"};
    return true;
  case 5: // BT.601 625 lines
    p = {{0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, {D65[0], D65[1]}, "BT.601 625"};
    return true;
  case 6: // BT.601 525 lines
  case 7: // SMPTE 240M
    p = {{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {D65[0], D65[1]}, "BT.601 525"};
    return true;
  case 9: // BT.2020 and BT.2100
    p = {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {D65[0], D65[1]}, "BT.2020"};
    return true;
  case 11: // SMPTE RP 431-2, DCI-P3
    p = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}, "DCI-P3"};
    return true;
  case 12: // SMPTE EG 432-1, Display P3
    p = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {D65[0], D65[1]}, "Display P3"};
    return true;
  case 22: // EBU Tech. 3213-E
    p = {{0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}, {D65[0], D65[1]}, "EBU 3213"};
    return true;
  default:
    return false;
  }
}

// The transfer as Little CMS's parametric curve type 4 (Y = (aX + b)^g above d, cX below) or a
// pure power; false for the transfers no such curve describes (PQ, HLG, logarithmic).
bool TransferOf(int code, int& type, double (&params)[5]) {
  switch (code) {
  case 2:  // unspecified: taken as sRGB
  case 13: // sRGB
    type = 4;
    params[0] = 2.4, params[1] = 1 / 1.055, params[2] = 0.055 / 1.055, params[3] = 1 / 12.92,
    params[4] = 0.04045;
    return true;
  case 1:  // BT.709
  case 6:  // BT.601
  case 14: // BT.2020, 10 bits
  case 15: // BT.2020, 12 bits
    type = 4;
    params[0] = 1 / 0.45, params[1] = 1 / 1.099, params[2] = 0.099 / 1.099, params[3] = 1 / 4.5,
    params[4] = 0.081;
    return true;
  case 7: // SMPTE 240M
    type = 4;
    params[0] = 1 / 0.45, params[1] = 1 / 1.1115, params[2] = 0.1115 / 1.1115, params[3] = 1 / 4.0,
    params[4] = 0.0913;
    return true;
  case 4: // gamma 2.2
  case 5: // gamma 2.8
  case 8: // linear
    type = 1;
    params[0] = code == 4 ? 2.2 : code == 5 ? 2.8 : 1.0;
    return true;
  default:
    return false;
  }
}

} // namespace

bool RecogniseHEIF(const std::uint8_t* head, std::size_t size) {
  if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0)
    return false;
  const std::uint32_t box =
      static_cast<std::uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
  if (box < 16)
    return false;
  static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                       "hevs", "mif1", "msf1", "avif", "avis", "mif2"};
  const auto named = [&](std::size_t at) {
    for (const char* brand : brands)
      if (std::memcmp(head + at, brand, 4) == 0)
        return true;
    return false;
  };
  // The major brand, then the compatible brands after the minor version.
  if (named(8))
    return true;
  const std::size_t end = std::min<std::size_t>(size, box);
  for (std::size_t at = 16; at + 4 <= end; at += 4)
    if (named(at))
      return true;
  return false;
}

bool LoadHEIFFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit,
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

bool LoadHEIFFromMemory(const std::uint8_t* bytes, std::size_t size, TBitmap& bitmap,
                        const TAdmit& admit, TReadReport* report, TJpegMarkers* data) {
  const TByteSource source(bytes, size);
  if (!source.IsOpen()) {
    bitmap.Clear();
    SetFailure(report ? &report->Failure : nullptr, TFailureKind::EmptyFile);
    return false;
  }
  return LoadFrom(source, bitmap, admit, report, data);
}

std::vector<std::uint8_t> NclxProfile(int primaries, int transfer) {
  const bool srgbPrimaries = primaries == 1 || primaries == 2;
  const bool srgbTransfer = transfer == 13 || transfer == 2;
  TPrimaries p;
  int type = 0;
  double params[5] = {};
  if ((srgbPrimaries && srgbTransfer) || !PrimariesOf(primaries, p) ||
      !TransferOf(transfer, type, params))
    return {};
  const cmsCIExyY white = {p.White[0], p.White[1], 1.0};
  const cmsCIExyYTRIPLE chromaticities = {
      {p.Red[0], p.Red[1], 1.0}, {p.Green[0], p.Green[1], 1.0}, {p.Blue[0], p.Blue[1], 1.0}};
  std::vector<std::uint8_t> icc;
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, type, params);
  if (!curve)
    return icc;
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &chromaticities, curves);
  cmsFreeToneCurve(curve);
  if (!profile)
    return icc;
  // The description names the primaries, and the transfer when it is not sRGB's.
  std::string description = p.Name;
  if (!srgbTransfer)
    description += " (nclx transfer " + std::to_string(transfer) + ")";
  if (cmsMLU* mlu = cmsMLUalloc(nullptr, 1)) {
    cmsMLUsetASCII(mlu, "en", "US", description.c_str());
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
  }
  cmsUInt32Number size = 0;
  if (cmsMD5computeID(profile) && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    icc.resize(size);
    if (!cmsSaveProfileToMem(profile, icc.data(), &size))
      icc.clear();
  }
  cmsCloseProfile(profile);
  return icc;
}

void SetHEIFDecodingThreads(int threads) {
  DecodingThreads.store(std::max(1, threads), std::memory_order_relaxed);
}

int HEIFDecodingThreads() {
  return DecodingThreads.load(std::memory_order_relaxed);
}

namespace {

// What the AVIF writer holds of libheif's, released on every way out.
struct THeifEncoding {
  heif_context* Context = heif_context_alloc();
  heif_encoder* Encoder = nullptr;
  heif_image* Image = nullptr;
  heif_image_handle* Handle = nullptr;
  heif_encoding_options* Options = nullptr;
  ~THeifEncoding() {
    if (Options)
      heif_encoding_options_free(Options);
    if (Handle)
      heif_image_handle_release(Handle);
    if (Image)
      heif_image_release(Image);
    if (Encoder)
      heif_encoder_release(Encoder);
    if (Context)
      heif_context_free(Context);
  }
};

heif_error WriteToVector(heif_context*, const void* data, std::size_t size, void* user) {
  try {
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
  } catch (...) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  }
}

// The picture as libheif's interleaved RGB, rows top to bottom.
bool CopyToImage(const TBitmap& picture, heif_image* image) {
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  if (!plane)
    return false;
  const int n = picture.BitsPerPixel() / 8; // 3, or 4 with alpha
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* bgr = picture.ScanLine(y);
    std::uint8_t* rgb = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int x = 0; x < picture.Width(); ++x, bgr += n, rgb += n) {
      rgb[0] = bgr[2];
      rgb[1] = bgr[1];
      rgb[2] = bgr[0];
      if (n == 4)
        rgb[3] = bgr[3];
    }
  }
  return true;
}

} // namespace

bool EncodeAVIF(std::vector<std::uint8_t>& out, const TBitmap& bitmap, int quality,
                const TJpegMarkers* data, std::string* why) {
  out.clear();
  const auto refuse = [why](const char* text) {
    if (why)
      *why = text;
    return false;
  };
  if (bitmap.Empty())
    return refuse("no picture");
  if (bitmap.Width() > MaxHEIFSide || bitmap.Height() > MaxHEIFSide)
    return refuse("the picture is too large for AVIF");
  TBitmap wide;
  const TBitmap* picture = &bitmap;
  if (bitmap.BitsPerPixel() != 24 && bitmap.BitsPerPixel() != 32) {
    wide = bitmap;
    wide.ConvertTo24Bit();
    picture = &wide;
  }
  const bool alpha = picture->BitsPerPixel() == 32;
  quality = std::clamp(quality, 1, 100);
  THeifEncoding h;
  if (!h.Context)
    throw std::bad_alloc();
  const auto failed = [&](const heif_error& error) {
    if (error.code == heif_error_Ok)
      return false;
    if (why)
      *why = error.message;
    return true;
  };
  if (failed(heif_context_get_encoder_for_format(h.Context, heif_compression_AV1, &h.Encoder)) ||
      failed(heif_encoder_set_lossy_quality(h.Encoder, quality)) ||
      failed(heif_encoder_set_parameter_string(h.Encoder, "chroma",
                                               quality >= AVIFFullChromaQuality ? "444" : "420")) ||
      failed(heif_encoder_set_parameter_integer(h.Encoder, "speed", AVIFSpeed)) ||
      failed(heif_encoder_set_parameter_integer(h.Encoder, "threads", HEIFDecodingThreads())) ||
      failed(heif_image_create(picture->Width(), picture->Height(), heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                               &h.Image)) ||
      failed(heif_image_add_plane(h.Image, heif_channel_interleaved, picture->Width(),
                                  picture->Height(), 8)))
    return false;
  if (!CopyToImage(*picture, h.Image))
    return refuse("libheif gave no picture to fill");
  wide.Clear();
  if (data && !data->Icc.empty() &&
      failed(heif_image_set_raw_color_profile(h.Image, "prof", data->Icc.data(), data->Icc.size())))
    return false;
  h.Options = heif_encoding_options_alloc();
  if (!h.Options)
    throw std::bad_alloc();
  if (failed(heif_context_encode_image(h.Context, h.Image, h.Encoder, h.Options, &h.Handle)))
    return false;
  if (data && !data->Exif.empty() &&
      failed(heif_context_add_exif_metadata(h.Context, h.Handle, data->Exif.data(),
                                            static_cast<int>(data->Exif.size()))))
    return false;
  if (data && !data->Xmp.empty() &&
      failed(heif_context_add_XMP_metadata(h.Context, h.Handle, data->Xmp.data(),
                                           static_cast<int>(data->Xmp.size()))))
    return false;
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = WriteToVector;
  return !failed(heif_context_write(h.Context, &writer, &out));
}

bool SaveAVIF(std::FILE* file, const TBitmap& bitmap, int quality, const TJpegMarkers* data) {
  std::vector<std::uint8_t> bytes;
  return EncodeAVIF(bytes, bitmap, quality, data) &&
         std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

std::uint64_t AVIFEncoderBytes(int width, int height) {
  // libheif's RGB picture and its YCbCr 4:4:4 form (3 bytes a pixel each, 4 with alpha), the AV1
  // encoder's frames and reference buffers (a few times the 16-bit planes, the alpha plane encoded
  // as a picture of its own), and the result.
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 32 + (8u << 20);
}

} // namespace quintaro
