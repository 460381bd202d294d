// SPDX-License-Identifier: GPL-3.0-or-later
// The seed makers of the formats whose seeds need their libraries' encoders.
#pragma once
#include <filesystem>

namespace quintaro::fuzz {

void MakeWebpSeeds(const std::filesystem::path& dir);
void MakeHeifSeeds(const std::filesystem::path& dir);

} // namespace quintaro::fuzz
