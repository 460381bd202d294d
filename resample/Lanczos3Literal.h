// SPDX-License-Identifier: GPL-3.0-or-later
// The literal Lanczos-3 resampler: every step as written, in x87 long double.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Services.h"

namespace quintaro {

// Resamples Source into Destination as Lanczos3Resample (Lanczos3Fast.h) does, computing every
// step as written: it is the reference the fast one is tested against, and both give the same
// bytes and post the same messages in the same order.
bool Lanczos3ResampleLiteral(HWND window, TBitmap& source, TBitmap& destination);

} // namespace quintaro
