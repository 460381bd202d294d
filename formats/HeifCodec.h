// SPDX-License-Identifier: GPL-3.0-or-later
// What libheif's decoders will hold for a HEIF or AVIF file's primary image. dav1d and libde265
// size their frames from the codec's own headers (the AV1 sequence header, the HEVC sequence
// parameter set), not from the container's ispe property that libheif reports, and a file of a
// few hundred bytes can say 16 x 16 in one and thousands of pixels a side in the other. So the
// boxes are read as far as the coded data of the primary image, its tiles and its alpha, and every
// sequence header the decoder will see there is read before anything is decoded.
#pragma once
#include <cstdint>
#include <string>

namespace quintaro {

class TByteSource;

struct THeifCodecFrames {
  // The largest frame any codec header of the file names, or that a grid or overlay of it is
  // composed into, as HeifPlanePixels counts it; for the alpha, the same when the primary image
  // has one, else 0.
  std::uint64_t LargestImageFrame = 0;
  std::uint64_t LargestAlphaFrame = 0;
  bool WideSamples = false; // some header says more than 8 bits a sample
  // The bytes the decoders hold at once: for each coded item decoded at the same time, two
  // frames of three full planes at the header's sample size, and the item's data twice (libheif's
  // copy and the decoder's). The image and its alpha are decoded one after the other.
  std::uint64_t DecoderBytes = 0;
};

// The pixels libheif allocates for a plane of Width x Height: each side is rounded up to an even
// number and to at least 64.
std::uint64_t HeifPlanePixels(std::uint64_t width, std::uint64_t height);

// Reads the boxes of Source, whose primary image is decoded with up to Threads tiles at once.
// False, with the reason in Detail, when they cannot be read as far as the coded data of every
// item the primary image and its alpha are made of, or when one of those is no image.
bool ReadHeifCodecFrames(const TByteSource& source, int threads, THeifCodecFrames& frames,
                         std::string& detail);

} // namespace quintaro
