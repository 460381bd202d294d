// SPDX-License-Identifier: GPL-3.0-or-later
// The tick counter.
#include "platform/Clock.h"
#include <chrono>

namespace quintaro {

std::uint32_t GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Kept in 32 bits, so differences are taken modulo 2^32 like the counter they stand for.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace quintaro
