// CMYK pixels into sRGB through a file's own CMYK profile, with Little CMS.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintaro {

class TCmykProfile {
public:
  // A transform from the profile's CMYK (ink amounts, 0 = no ink) to sRGB, perceptual. Usable()
  // is false when the profile is not a CMYK one Little CMS can use.
  explicit TCmykProfile(const std::vector<std::uint8_t>& icc);
  ~TCmykProfile();
  TCmykProfile(const TCmykProfile&) = delete;
  TCmykProfile& operator=(const TCmykProfile&) = delete;
  bool Usable() const { return FTransform != nullptr; }
  // Width pixels of 8-bit C, M, Y, K into blue, green, red.
  void ToBGR(const std::uint8_t* cmyk, std::uint8_t* bgr, int width) const noexcept;

private:
  void* FTransform = nullptr;
};

} // namespace quintaro
