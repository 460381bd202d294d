// SPDX-License-Identifier: GPL-3.0-or-later
// How much memory one conversion may take before it is refused.
#pragma once
#include <cstdint>

namespace quintaro {

// Half of the memory this process can have: the smallest of the free memory, the address-space
// limit and the control group's limit. Read afresh at every call.
std::uint64_t MemoryBudget();

// Tests and quintaro-batch may set a smaller budget (0: none of our own).
void SetMemoryBudgetLimit(std::uint64_t bytes);
// The limit set last (0: none).
std::uint64_t MemoryBudgetLimit();

} // namespace quintaro
