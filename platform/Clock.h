// SPDX-License-Identifier: GPL-3.0-or-later
// The tick counter: milliseconds of a monotonic clock, kept in 32 bits (it wraps after 49 days).
#pragma once
#include <cstdint>

namespace quintaro {
std::uint32_t GetTickCount();
}
