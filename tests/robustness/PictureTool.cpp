// SPDX-License-Identifier: GPL-3.0-or-later
// The robustness scripts' picture tool: makes small photos, checks that converted files are
// complete pictures, and writes tiny files that claim huge sizes.
//
//   picture_tool make FILE WIDTH HEIGHT SEED    a photo of gradients and noise (.jpg or .bmp)
//   picture_tool check SIZES FILE...            every file decodes to its last byte without a
//                                               warning, its longer side one of SIZES (a comma
//                                               list; 0: any)
//   picture_tool claim FILE WIDTH HEIGHT        a valid, tiny file claiming WIDTH x HEIGHT
//   picture_tool size FILE                      prints "WIDTH HEIGHT" of a decodable picture
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "formats/BmpFile.h"
#include "formats/Jpeg.h"
#include "platform/Bitmap.h"
#include "platform/Text.h"
#include "tests/BmpBuilder.h"
#include "tests/TestUtil.h"

using namespace quintaro;
using Bytes = std::vector<std::uint8_t>;

namespace {

bool IsJpegName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos)
    return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == "JPG" || ext == "JPEG";
}

bool ReadAll(const std::string& name, Bytes& bytes) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f)
    return false;
  bytes.clear();
  std::uint8_t buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteAll(const std::string& name, const Bytes& bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

struct TStrictErrors {
  jpeg_error_mgr Public;
  std::jmp_buf Jump;
  int Warnings = 0;
  char Message[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] void StrictError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<TStrictErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->Message);
  std::longjmp(errors->Jump, 1);
}

// Counts every warning (a file cut short, a damaged stream) and keeps the first one's text.
void StrictMessage(j_common_ptr cinfo, int level) {
  auto* errors = reinterpret_cast<TStrictErrors*>(cinfo->err);
  if (level < 0 && errors->Warnings++ == 0)
    (*cinfo->err->format_message)(cinfo, errors->Message);
}

// Decodes a whole JPEG file, end marker included; any warning is a failure.
bool CheckJpeg(const Bytes& file, int& width, int& height, std::string& why) {
  TStrictErrors errors;
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&errors.Public);
  errors.Public.error_exit = StrictError;
  errors.Public.emit_message = StrictMessage;
  if (setjmp(errors.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    why = errors.Message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(cinfo.output_width) *
                           static_cast<unsigned>(cinfo.output_components));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  jpeg_destroy_decompress(&cinfo);
  if (errors.Warnings > 0) {
    why = std::string("warning: ") + errors.Message;
    return false;
  }
  return true;
}

// Reads a whole BMP file whose size is exactly what its header says.
bool CheckBmp(const Bytes& file, int& width, int& height, std::string& why) {
  TBitmap bitmap;
  if (!LoadBMPFromMemory(file.data(), file.size(), bitmap) || bitmap.Empty()) {
    why = "not a BMP picture";
    return false;
  }
  const std::uint32_t declared =
      static_cast<std::uint32_t>(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24);
  if (declared != file.size()) {
    why = "file size " + std::to_string(file.size()) + ", header says " + std::to_string(declared);
    return false;
  }
  width = bitmap.Width();
  height = bitmap.Height();
  return true;
}

bool Check(const std::string& name, int& width, int& height, std::string& why) {
  Bytes file;
  if (!ReadAll(name, file)) {
    why = "cannot read";
    return false;
  }
  if (file.size() < 14) {
    why = "only " + std::to_string(file.size()) + " bytes";
    return false;
  }
  return IsJpegName(name) ? CheckJpeg(file, width, height, why)
                          : CheckBmp(file, width, height, why);
}

int Make(const std::string& name, int width, int height, std::uint32_t seed) {
  const TBitmap picture = test::MakePicture(width, height, seed);
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f)
    return 1;
  const bool ok = IsJpegName(name) ? SaveJPEG(f, picture, 90) : SaveBMP(f, picture);
  return std::fclose(f) == 0 && ok ? 0 : 1;
}

// A BMP whose run-length data ends at once (the picture is all index 0), or a JPEG whose frame
// header was given other sides.
int Claim(const std::string& name, long width, long height) {
  Bytes file;
  if (!IsJpegName(name)) {
    test::TBmpFields f;
    f.Width = static_cast<std::int32_t>(width);
    f.Height = static_cast<std::int32_t>(height);
    f.Bits = 8;
    f.Compression = 1;
    f.Palette = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
    f.Pixels = test::TRleStream().EndOfBitmap().Bytes;
    file = test::BuildBmp(f);
  } else {
    if (width < 1 || width > 65535 || height < 1 || height > 65535)
      return 2;
    if (!SaveJPEGToMemory(file, test::MakePicture(16, 16, 3), 90))
      return 1;
    // The start-of-frame marker FF C0: length (2), precision (1), height (2), width (2).
    std::size_t at = 2;
    while (at + 9 < file.size() && !(file[at] == 0xFF && file[at + 1] == 0xC0))
      ++at;
    if (at + 9 >= file.size())
      return 1;
    file[at + 5] = static_cast<std::uint8_t>(height >> 8);
    file[at + 6] = static_cast<std::uint8_t>(height);
    file[at + 7] = static_cast<std::uint8_t>(width >> 8);
    file[at + 8] = static_cast<std::uint8_t>(width);
  }
  return WriteAll(name, file) ? 0 : 1;
}

int Usage() {
  std::fputs("usage: picture_tool make FILE W H SEED | check SIZES FILE... | claim FILE W H | "
             "size FILE\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return Usage();
  const std::string command = argv[1];
  if (command == "make" && argc == 6)
    return Make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)));
  if (command == "claim" && argc == 5)
    return Claim(argv[2], std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10));
  if (command == "size" && argc == 3) {
    int width = 0, height = 0;
    std::string why;
    if (!Check(argv[2], width, height, why)) {
      std::fprintf(stderr, "%s: %s\n", argv[2], why.c_str());
      return 1;
    }
    std::printf("%d %d\n", width, height);
    return 0;
  }
  if (command == "check" && argc >= 4) {
    const std::string sizes = std::string(",") + argv[2] + ",";
    int bad = 0;
    for (int i = 3; i < argc; ++i) {
      int width = 0, height = 0;
      std::string why;
      if (Check(argv[i], width, height, why) && sizes != ",0," &&
          sizes.find("," + std::to_string(std::max(width, height)) + ",") == std::string::npos)
        why = "longer side " + std::to_string(std::max(width, height)) + ", not " + argv[2];
      if (!why.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[i], why.c_str());
        ++bad;
      }
    }
    return bad == 0 ? 0 : 1;
  }
  return Usage();
}
