// SPDX-License-Identifier: GPL-3.0-or-later
// The folder picker behind the browse buttons.
#pragma once
#include <string>

namespace quintaro {

// Shows the folder dialog, titled in the user's language and started at Directory, and gives
// the chosen directory, or Directory itself when the user cancels; either with one trailing
// separator (an empty text stays empty).
std::u16string BrowseForDirectory(const std::u16string& directory);

} // namespace quintaro
