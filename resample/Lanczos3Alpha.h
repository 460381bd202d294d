// SPDX-License-Identifier: GPL-3.0-or-later
// The four-channel Lanczos-3 resampler: blue, green, red and alpha, resampled with premultiplied
// alpha so that no dark or coloured fringe appears where a picture turns transparent.
//
// Pixels are 32 bits: bytes blue, green, red, alpha in that order (byte 3 is alpha), straight
// (not premultiplied) in Source and in Target. The arithmetic, which fixes every byte:
//  1. Premultiply: source pixel (b, g, r, a) becomes (b*a, g*a, r*a, a), whole numbers up to
//     65025, which a float holds exactly.
//  2. Horizontal pass: channel C of intermediate pixel (x, y) is float(S), S the sum over the
//     width's weight list of x (the lists Lanczos3Resample uses, Lanczos3Weights.h), in list
//     order, of weight * premultiplied channel C of the source pixel the tap names; every product
//     and every sum a double rounded to nearest, halves to even. Nothing is clamped here: the
//     sums may ring below 0 or past the alpha.
//  3. Vertical pass: the same with the height's weight lists over the intermediate floats.
//  4. Divide: A is the alpha sum and C a colour sum; Sx and Sy are the sums of the weights of the
//     two lists (in double, in list order), which for Lanczos-3 are not 1 but 0.994 .. 1. The
//     alpha of the pixel is N = A / (Sx * Sy), its alpha byte Byte(N), where Byte(v) is 0 for v
//     below 0 (or NaN, which finite taps never give), 255 for v above 255, and otherwise v
//     rounded to the nearest whole number, halves to even. A pixel whose alpha byte is 0 gets
//     colour 0 (all four bytes 0). Otherwise each colour byte is Byte(C / N), all in double.
// Dividing the alpha by the weights' sums keeps an opaque area opaque (255, not 253) and a uniform
// alpha as it was; dividing the colours by that alpha keeps the three-channel resampler's gain,
// so an opaque picture gives Lanczos3Resample's colours (within a level: that one rounds and
// clamps its intermediate picture to bytes, this one keeps floats). A colour never goes dark
// toward a transparent neighbour: a white shape stays as white to its last visible pixel as a
// white area is.
// Vectors run across pixels and channels, never across taps, so every instruction set takes the
// same steps in each lane and gives the same bytes.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Services.h"

namespace quintaro {

// Resamples Source into Target, whose width and height the caller has set; Target gets 32 bits.
// Equal sizes give a copy of Source in which every pixel of alpha 0 has colour 0; a side of 0
// writes nothing and gives true. Posts the processing percentages as Lanczos3Resample posts them
// for the same sizes, and stops between bands of rows and strips of columns when StopRequested.
// False when Source is not 32 bits, memory failed, or the batch was stopped; Target is then not to
// be used. Keeps its working memory on the calling thread from one picture to the next.
bool Lanczos3ResampleAlpha(HWND window, const TBitmap& source, TBitmap& target);
// Gives back the working memory Lanczos3ResampleAlpha keeps on the calling thread.
void ReleaseAlphaResampleBuffers();

// The bytes Lanczos3ResampleAlpha needs for its own working memory (a float intermediate picture
// of 16 bytes a pixel, bands, taps) for a SW x SH source and a DW x DH target; the target itself
// is not counted.
long double AlphaResampleBytes(long double sw, long double sh, long double dw, long double dh);

} // namespace quintaro
