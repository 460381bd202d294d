// SPDX-License-Identifier: GPL-3.0-or-later
// The fast Lanczos-3 resampler: the same bytes and messages as the literal one, from double
// arithmetic in vectors, a cache-friendly pass order and working memory kept between pictures.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Services.h"
#include "resample/Lanczos3Weights.h"
#include <cstddef>
#include <cstdint>

namespace quintaro {

// Resamples Source into Destination, whose width and height the caller has set. Source is
// widened to 24 bits in place; Destination gets 24 bits. Equal sizes copy Source as it is.
// Posts the processing percentages to Window. False when it failed (memory); Destination is
// then not to be used. Vectorised, cache-friendly, and reusing its working memory from one
// picture to the next on the same thread; the bytes and messages are those of
// Lanczos3ResampleLiteral (Lanczos3Literal.h).
bool Lanczos3Resample(HWND window, TBitmap& source, TBitmap& destination);
// Gives back the working memory Lanczos3Resample keeps on the calling thread between pictures.
void ReleaseResampleBuffers();

// The bytes Lanczos3Resample needs for its own working memory (intermediate picture, bands,
// taps) for a SW x SH source and a DW x DH destination.
long double FastResampleBytes(long double sw, long double sh, long double dw, long double dh);

// How many leading taps of a weight list sum exactly in double for any bytes, so that the
// kernels need not check them (see Lanczos3Fast.cpp).
std::int32_t ExactTaps(const TWeightEntry* entries, std::size_t count);

} // namespace quintaro
