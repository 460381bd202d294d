// CMYK into sRGB through Little CMS.
#include "formats/CmykProfile.h"
#include <lcms2.h>

namespace quintaro {

// An empty or unparsable profile, or one whose colour space is not CMYK, leaves FTransform null,
// so Usable is false; both profiles are closed whether or not a transform was made.
TCmykProfile::TCmykProfile(const std::vector<std::uint8_t>& icc) {
  if (icc.empty())
    return;
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!cmyk)
    return;
  if (cmsGetColorSpace(cmyk) == cmsSigCmykData) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb) {
      FTransform = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
      cmsCloseProfile(srgb);
    }
  }
  cmsCloseProfile(cmyk);
}

TCmykProfile::~TCmykProfile() {
  if (FTransform)
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(FTransform));
}

// No null check: callers must test Usable first. Width counts pixels, 4 bytes each in and 3 out.
void TCmykProfile::ToBGR(const std::uint8_t* cmyk, std::uint8_t* bgr, int width) const noexcept {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(FTransform), cmyk, bgr,
                 static_cast<cmsUInt32Number>(width));
}

} // namespace quintaro
