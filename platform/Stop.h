// SPDX-License-Identifier: GPL-3.0-or-later
// The request to stop a running batch: set by the window's Stop or a signal, polled by the
// readers, the resampler and the writers between rows and bands.
#pragma once

namespace quintaro {

// Async-signal-safe: a lock-free atomic store.
void RequestStop();
bool StopRequested();
void ClearStop();

} // namespace quintaro
