// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between the program's 16-bit texts and the UTF-8 names of the operating system.
#pragma once
#include <string>
#include <string_view>

namespace quintaro {

// UTF-16 to UTF-8. A lone surrogate U+DC80..U+DCFF stands for the raw byte 0x80..0xFF that
// FromUtf8 could not decode, so every file name survives the round trip unchanged.
std::string ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16. Every byte that is not part of a well-formed sequence becomes the lone
// surrogate U+DC00 + byte; other lone surrogates are written as the replacement character.
std::u16string FromUtf8(std::string_view text);

} // namespace quintaro
