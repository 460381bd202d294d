// SPDX-License-Identifier: GPL-3.0-or-later
// Colour profiles: the colour space an ICC profile describes, whether a result may carry it, and
// the turn of a CMYK picture into sRGB through its own profile (Little CMS).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintaro {

// The colour space field of a profile's header (bytes 16 to 19): 'RGB ', 'GRAY', 'CMYK', another
// one, or None when the bytes are too few to be a profile header.
enum class TProfileSpace { None, Rgb, Grey, Cmyk, Other };
TProfileSpace ProfileSpace(const std::uint8_t* icc, std::size_t size);
inline TProfileSpace ProfileSpace(const std::vector<std::uint8_t>& icc) {
  return ProfileSpace(icc.data(), icc.size());
}

// True when a result whose pixels are red, green and blue may carry the profile: only an RGB
// profile describes them. A CMYK profile would make programs that honour it read the result as
// inks, and a grey one describes one channel, not three (a grey photo's grey is taken as sRGB's).
inline bool ProfileFitsRgbResult(const std::vector<std::uint8_t>& icc) {
  return ProfileSpace(icc) == TProfileSpace::Rgb;
}

// Bytes Little CMS may hold for a CMYK-to-sRGB transform made from a profile of ProfileBytes: the
// parsed profiles, the precalculated table of 17^4 nodes and its interpolation tables. An
// estimate on the generous side.
std::uint64_t CmykTransformBytes(std::size_t profileBytes);

// Turns CMYK pixels into sRGB through the photo's own CMYK profile, with the perceptual intent
// and black point compensation. Empty until Prepare succeeds; then rows go through Turn. Each
// object has a Little CMS context of its own, so objects on different threads share nothing.
class TCmykToSrgb {
public:
  TCmykToSrgb() = default;
  TCmykToSrgb(const TCmykToSrgb&) = delete;
  TCmykToSrgb& operator=(const TCmykToSrgb&) = delete;
  ~TCmykToSrgb();

  // Sets the transform up from the profile's bytes (Little CMS copies them; they may go once this
  // returns). Inverted: the pixels hold Adobe's inverted ink amounts (0 is full ink), as files
  // with an Adobe marker do. False, and nothing set up, when the profile is not a CMYK profile
  // that Little CMS can use. Never throws.
  bool Prepare(const std::uint8_t* icc, std::size_t size, bool inverted) noexcept;
  bool Ready() const { return FTransform != nullptr; }
  // One row of Width pixels: CMYK, 4 bytes a pixel, into blue, green, red.
  void Turn(const std::uint8_t* cmyk, std::uint8_t* bgr, unsigned width) const noexcept;

private:
  void Release() noexcept;
  void* FContext = nullptr;
  void* FTransform = nullptr;
};

} // namespace quintaro
