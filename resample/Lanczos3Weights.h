// SPDX-License-Identifier: GPL-3.0-or-later
// The Lanczos-3 kernel, the weight lists both resamplers share, the progress state of a
// resampling, and the steps both take before their passes.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Services.h"
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The progress check made before each row of the horizontal pass and each column of the
// vertical pass: posts the processing percentage to Window when its whole value changed.
void ResampleProgressCheck(HWND window);

// What both resamplers do before their passes. Equal sizes copy Source into Destination: the
// result is that copy's success. Otherwise the progress starts over for this picture, and a
// source or destination with a side of 0 is done with nothing written: the result is true.
// Nothing when the passes are to run.
std::optional<bool> ResampleWithoutPasses(const TBitmap& source, TBitmap& destination);
// Widens Source to 24 bits in place and gives Destination 24 bits at its size, as both passes
// read and write them.
void WidenTo24Bits(TBitmap& source, TBitmap& destination);

} // namespace quintaro
