// SPDX-License-Identifier: GPL-3.0-or-later
// The fast Lanczos-3 resampler: the same bytes and messages as the literal one, from double
// arithmetic in vectors, a cache-friendly pass order and working memory kept between pictures.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Services.h"
#include "resample/Lanczos3Weights.h"
#include <cstddef>
#include <cstdint>
#include <memory>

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

// Lanczos3Resample fed with the source's rows as a reader decodes them (TRowSink's order: one by
// one from the top down or from the bottom up): each band of the horizontal pass is filtered as
// soon as its rows are in, so the source picture is never held. The vertical pass runs chunk by
// chunk of destination rows as soon as the intermediate rows a chunk reads are through, so only
// a window of the intermediate picture is held, a chunk's rows and a band (where the vertical
// lists are too long to widen, the whole intermediate picture, and the vertical pass at Finish).
// The bytes and the messages are those of Lanczos3Resample on the whole picture: the progress
// checks of a band's rows and the stop check before it come when the band is whole, those of the
// vertical pass's columns at Finish.
class TRowResampler {
public:
  explicit TRowResampler(HWND window);
  ~TRowResampler();
  TRowResampler(const TRowResampler&) = delete;
  TRowResampler& operator=(const TRowResampler&) = delete;
  // Takes the working memory for an SW x SH source and a DW x DH destination (sides of at least
  // 1, not both equal) and starts the progress. False when memory runs out.
  bool Begin(int sw, int sh, int dw, int dh) noexcept;
  // Where source row Y is written (3 * SW bytes, blue, green, red); see TRowSink::Row.
  std::uint8_t* Row(int y) noexcept;
  // Takes row Y; false when the batch was stopped or memory ran out.
  bool Put(int y) noexcept;
  // The result, DW x DH and 24 bits, once every row is in: the vertical pass ends. False when
  // rows are missing, the batch was stopped or memory ran out.
  bool Finish(TBitmap& destination);

private:
  struct TState;
  HWND FWindow;
  std::unique_ptr<TState> F;
};

// The bytes a TRowResampler holds for an SW x SH source and a DW x DH destination besides the
// destination: the resampler's own working memory with its window of the intermediate picture,
// and its ring of source rows. Called on the thread that will resample, before it does: the
// vertical lists it prepares there are ready for it.
long double RowResampleBytes(long double sw, long double sh, long double dw, long double dh);

// How many leading taps of a weight list sum exactly in double for any bytes, so that the
// kernels need not check them (see Lanczos3Fast.cpp).
std::int32_t ExactTaps(const TWeightEntry* entries, std::size_t count);

} // namespace quintaro
