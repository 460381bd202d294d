// SPDX-License-Identifier: GPL-3.0-or-later
// Colour profiles through Little CMS: the header's colour space, and CMYK pixels turned into sRGB.
#include "formats/ColourProfile.h"
#include <cstring>

#include <lcms2.h>

namespace quintaro {

TProfileSpace ProfileSpace(const std::uint8_t* icc, std::size_t size) {
  // A header is 128 bytes; its colour space is at 16, a four-character signature.
  if (!icc || size < 128)
    return TProfileSpace::None;
  const auto is = [icc](const char* signature) { return std::memcmp(icc + 16, signature, 4) == 0; };
  if (is("RGB "))
    return TProfileSpace::Rgb;
  if (is("GRAY"))
    return TProfileSpace::Grey;
  if (is("CMYK"))
    return TProfileSpace::Cmyk;
  return TProfileSpace::Other;
}

std::uint64_t CmykTransformBytes(std::size_t profileBytes) {
  // The profile's bytes are copied once and parsed into pipelines of about their size again; the
  // transform's table is 17^4 nodes of three 16-bit values (0.5 MB), plus its 8-bit input tables
  // and the sRGB profile. 2 MB covers the table with room to spare.
  return 4 * static_cast<std::uint64_t>(profileBytes) + (2u << 20);
}

TCmykToSrgb::~TCmykToSrgb() {
  Release();
}

void TCmykToSrgb::Release() noexcept {
  if (FTransform)
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(FTransform));
  if (FContext)
    cmsDeleteContext(static_cast<cmsContext>(FContext));
  FTransform = nullptr;
  FContext = nullptr;
}

bool TCmykToSrgb::Prepare(const std::uint8_t* icc, std::size_t size, bool inverted) noexcept {
  Release();
  if (ProfileSpace(icc, size) != TProfileSpace::Cmyk || size > 0xFFFFFFFFu)
    return false;
  // A context of our own: no state shared with other threads, and no error handler, so Little
  // CMS says nothing (a profile it cannot use only makes Prepare fail).
  cmsContext context = cmsCreateContext(nullptr, nullptr);
  if (!context)
    return false;
  FContext = context;
  cmsHPROFILE cmyk = cmsOpenProfileFromMemTHR(context, icc, static_cast<cmsUInt32Number>(size));
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
  if (cmyk && srgb && cmsGetColorSpace(cmyk) == cmsSigCmykData) {
    // TYPE_CMYK_8_REV reads 0 as full ink: Adobe's inverted form, without a copy of the row.
    FTransform =
        cmsCreateTransformTHR(context, cmyk, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb,
                              TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION);
  }
  if (cmyk)
    cmsCloseProfile(cmyk);
  if (srgb)
    cmsCloseProfile(srgb);
  if (!FTransform) {
    Release();
    return false;
  }
  return true;
}

void TCmykToSrgb::Turn(const std::uint8_t* cmyk, std::uint8_t* bgr, unsigned width) const noexcept {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(FTransform), cmyk, bgr, width);
}

} // namespace quintaro
