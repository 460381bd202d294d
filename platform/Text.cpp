// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between the program's 16-bit texts and UTF-8 names.
#include "platform/Text.h"

namespace quintaro {

namespace {

// FromUtf8 turns each byte that does not start valid UTF-8 (always 0x80 or above) into EscapeBase
// plus the byte, and ToUtf8 writes that back as the raw byte: 0xFF becomes U+DCFF and then 0xFF
// again.
constexpr char32_t EscapeBase = 0xDC00; // lone low surrogates U+DC80..U+DCFF carry raw bytes

// Never handed a surrogate: ToUtf8 turns pairs into one code point, escapes into raw bytes and
// lone surrogates into U+FFFD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF) {
      out += static_cast<char>(c - EscapeBase);
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // The length of the sequence and the smallest code point it may encode.
    int length = 0;
    char32_t c = 0, least = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above start values past
    // 0x10FFFF; these and stray continuation bytes keep length 0 and are escaped.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      c = b & 0x1F;
      least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      c = b & 0x0F;
      least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      c = b & 0x07;
      least = 0x10000;
    }
    bool ok = length > 0 && i + length <= n;
    for (int k = 1; ok && k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, values past 0x10FFFF and encoded surrogates are refused: E0 80 80 decodes to
    // 0, below its least of 0x800.
    if (ok && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
      ok = false;
    if (!ok) {
      // Only the lead byte is escaped, and the bytes after it are decoded again from the next
      // position.
      out += static_cast<char16_t>(EscapeBase + b);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

} // namespace quintaro
