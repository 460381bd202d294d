// SPDX-License-Identifier: GPL-3.0-or-later
// The status message between the conversion and the window, and the batch counters.
#pragma once
#include "platform/Services.h"
#include <cstdint>

namespace quintaro {

constexpr std::uint32_t WM_USER = 0x0400;
// WParam: percent reached in the stage (0..100); LParam: the stage.
constexpr std::uint32_t WM_RESAMPLESTATUS = WM_USER + 10;

enum TResampleStage : int { StageReading = 0, StageProcessing = 1, StageWriting = 2 };

// The number of files of the running batch and the 1-based number of the current one; both 0
// when no batch runs. Only the batch command writes them.
extern std::int32_t ImageCount;
extern std::int32_t ImageIndex;

// Posts WM_RESAMPLESTATUS to Window and lets pending messages through; nothing when Window is 0.
void PostResampleStatus(HWND window, int percent, int stage);

} // namespace quintaro
