// SPDX-License-Identifier: GPL-3.0-or-later
// The Lanczos-3 resampler as the conversion, the tests and the benchmarks use it: the kernel and
// weight lists, the literal resampler, the fast one and the four-channel one.
#pragma once
#include "resample/Lanczos3Alpha.h"
#include "resample/Lanczos3Fast.h"
#include "resample/Lanczos3Literal.h"
#include "resample/Lanczos3Weights.h"
