// SPDX-License-Identifier: GPL-3.0-or-later
// The status message and the batch counters.
#include "resample/Status.h"
#include "platform/Messages.h"
#include "toolz/FormToolz.h"

namespace quintaro {

std::int32_t ImageCount = 0;
std::int32_t ImageIndex = 0;

void PostResampleStatus(HWND window, int percent, int stage) {
  if (window == 0)
    return;
  PostMessage(window, WM_RESAMPLESTATUS, percent, stage);
  ProcessPendingMessages();
}

} // namespace quintaro
