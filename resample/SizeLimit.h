// SPDX-License-Identifier: GPL-3.0-or-later
// The largest file size: the highest quality whose encoded result fits a number of bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace quintaro {

// Encodes the picture at Quality (1 to 100) into Bytes; false when the encoder fails.
using TEncodeAt = std::function<bool(int quality, std::vector<std::uint8_t>& bytes)>;

// What the search found.
struct TFittedResult {
  int Quality = 0;                 // the quality of Bytes
  std::vector<std::uint8_t> Bytes; // the encoded result to write
  bool Fits = false;               // false: even quality 1 is larger than the limit
  int Encodes = 0;                 // how many times the picture was encoded
};

// Finds the highest quality from 1 to Quality whose result is at most MaxBytes, assuming the size
// grows with the quality. Quality itself is tried first, so a result that fits takes one encode.
// Otherwise the search narrows a bracket of a quality that fits and one that does not, choosing
// the next quality by interpolating the logarithms of the sizes seen, with a step of plain
// bisection whenever interpolating has not halved the bracket. Until a quality fits, the size is
// taken to double every QualitiesPerDoubling qualities (0: to grow linearly from 0 bytes at
// quality 0), then to follow the slope of the two largest qualities that did not fit. When even
// quality 1 does not fit, its result is given with Fits false. False when the encoder fails.
bool FitQuality(int quality, std::uint64_t maxBytes, const TEncodeAt& encode, TFittedResult& result,
                double qualitiesPerDoubling = 0);

} // namespace quintaro
