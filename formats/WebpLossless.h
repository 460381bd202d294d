// SPDX-License-Identifier: GPL-3.0-or-later
// What libwebp's lossless decoder will hold for a stream. Its Huffman tables take up to 20 KB
// for each group of codes the stream's entropy image names, and a stream of a few bytes can name
// hundreds of groups: the count is found by reading the stream's header as far as its entropy
// image, before anything is decoded.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quintaro {

// What the header of a lossless stream says of the decoder's memory.
struct TLosslessHeader {
  int CodedWidth = 0;               // the width the pixels are decoded at (palettes pack several)
  int CacheBits = 0;                // the colour cache of the main picture, 0 for none
  std::uint64_t Groups = 1;         // Huffman groups the decoder makes tables for
  std::uint64_t GroupsNamed = 1;    // the largest group number named, plus one
  std::uint64_t EntropyPixels = 0;  // pixels of the entropy image (0 without one)
  std::uint64_t TransformBytes = 0; // the transforms' own pictures and palette
};

// Reads the header of the lossless stream Data[0..Size) for a picture Width x Height: a VP8L
// chunk's payload (WithSignature: the signature byte and the sides come first) or an ALPH
// chunk's compressed plane (no signature). False when the stream cannot be read that far.
bool ReadLosslessHeader(const std::uint8_t* data, std::size_t size, int width, int height,
                        bool withSignature, TLosslessHeader& header);

// The bytes libwebp's lossless decoder holds for a picture Width x Height (OutputWidth: the
// width of the rows it hands over) with this header: its pixels, caches, transforms, entropy
// image and Huffman tables.
std::uint64_t LosslessDecoderBytes(const TLosslessHeader& header, int height, int outputWidth);

// The same without a header that could be read: as many groups as the format lets the picture
// name, with the largest colour cache.
std::uint64_t LosslessDecoderBytesAtMost(int width, int height);

} // namespace quintaro
