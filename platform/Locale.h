// SPDX-License-Identifier: GPL-3.0-or-later
// The user's locale, resolved by ICU from the environment (LC_ALL, LC_MESSAGES, LANG):
// its Windows-style identifier, its collation and its number symbols.
#pragma once
#include <cstdint>
#include <string>

namespace quintaro {

// The locale identifier recorded at first use: sv_SE gives 1053, sv_FI 2077, en_US 1033; no
// locale, C or POSIX give 1033.
std::uint32_t SysLocale();
// Reads the environment again (tests change LANG between cases).
void ReloadLocale();
// The ICU name of the user's locale ("sv_SE", "en_US").
std::string LocaleName();

// Linguistic comparison under the user's locale, ICU default strength:
// 1 less, 2 equal, 3 greater, 0 on failure.
int CompareStrings(const std::u16string& a, const std::u16string& b);
// The collation sort key of a text: comparing keys bytewise gives CompareStrings' order.
std::string CollationKey(const std::u16string& text);

// Number symbols of the user's locale.
std::u16string DecimalSeparator();  // "." in English, "," in Swedish
std::u16string ThousandSeparator(); // "," in English, a no-break space in Swedish

// Simple upper-case mapping, one code unit for one.
std::u16string UpperCase(std::u16string text);

} // namespace quintaro
