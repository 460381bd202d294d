// The Lanczos-3 resampler: kernel, weight lists, progress, and the literal and fast passes.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Services.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quintaro {

// One tap of a filter: the source column or row (already folded into the source) and its weight.
struct TWeightEntry {
  std::int32_t SourceIndex;
  float Weight;
};
// The taps of one destination position, in the order they are summed.
struct TWeightList {
  std::int32_t Count = 0;
  std::vector<TWeightEntry> Entries;
};

float NormalizedSinc(float x);
float Lanczos3Kernel(float x);
std::uint8_t ClampToByte(float x);

// The scale of an axis: (destination - 1) / (source - 1), or destination / source for a source
// side of 1, as a float.
float AxisScale(int sourceSide, int destinationSide);
// The weight lists of one axis: N destination positions over a source side of L at scale S.
std::vector<TWeightList> BuildWeightLists(int n, int sourceSide, float scale);
// The same lists in one array, which keeps its memory from one call to the next: list I holds
// Entries[Start[I]] up to Entries[Start[I + 1]].
struct TFlatWeightLists {
  std::vector<TWeightEntry> Entries;
  std::vector<std::size_t> Start;
};
void BuildWeightLists(int n, int sourceSide, float scale, TFlatWeightLists& lists);

// The progress state of the running resampling (one per thread).
struct TResampleProgress {
  std::int32_t TotalColumns = 0, TotalRows = 0, ColumnsDone = 0, RowsDone = 0, LastPercent = 0;
};
TResampleProgress& ResampleProgress();

// Resamples Source into Destination, whose width and height the caller has set. Source is
// widened to 24 bits in place; Destination gets 24 bits. Equal sizes copy Source as it is.
// Posts the processing percentages to Window. False when it failed (memory); Destination is
// then not to be used.
//
// Lanczos3Resample is the fast one (vectorised, cache-friendly, reusing its working memory from
// one picture to the next on the same thread). Lanczos3ResampleLiteral computes every step as
// written, in x87 long double: it is the reference the fast one is tested against, and both
// give the same bytes and post the same messages in the same order.
bool Lanczos3Resample(HWND window, TBitmap& source, TBitmap& destination);
bool Lanczos3ResampleLiteral(HWND window, TBitmap& source, TBitmap& destination);
// Gives back the working memory Lanczos3Resample keeps on the calling thread between pictures.
void ReleaseResampleBuffers();

} // namespace quintaro
