// SPDX-License-Identifier: GPL-3.0-or-later
// The stop request: one process-wide flag.
#include "platform/Stop.h"
#include <atomic>

namespace quintaro {

namespace {
std::atomic<bool> Requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the stop flag");
} // namespace

void RequestStop() {
  Requested.store(true, std::memory_order_relaxed);
}

bool StopRequested() {
  return Requested.load(std::memory_order_relaxed);
}

void ClearStop() {
  Requested.store(false, std::memory_order_relaxed);
}

} // namespace quintaro
