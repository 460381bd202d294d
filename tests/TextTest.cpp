// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the conversions between 16-bit texts and UTF-8 names, raw-byte escapes included.
#include "platform/Text.h"
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace quintaro {
namespace {

TEST(Text, FromUtf8) {
  struct TCase {
    std::string Bytes;
    std::u16string Expected;
  } cases[] = {
      {"", u""},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xC3\xA5", u"\u00E5"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // Every byte outside a well-formed sequence becomes its own escape, and decoding goes on
      // with the next byte.
      {"\xFF", u"\xDCFF"},
      {"\x80", u"\xDC80"},
      {"\xC3", u"\xDCC3"},   // cut short at the end
      {"\xC3(", u"\xDCC3("}, // cut short by an ASCII byte
      {"\xE2\x82", u"\xDCE2\xDC82"},
      {"\xC0\x80", u"\xDCC0\xDC80"},           // overlong NUL
      {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"}, // overlong slash
      {"\xF0\x80\x80\xAF", u"\xDCF0\xDC80\xDC80\xDCAF"},
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},           // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // beyond U+10FFFF
      {"\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
      {"\xC3\xC3\xA5", u"\xDCC3\u00E5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Bytes));
    EXPECT_EQ(FromUtf8(c.Bytes), c.Expected);
  }
}

TEST(Text, ToUtf8) {
  struct TCase {
    std::u16string Text;
    std::string Expected;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E5", "\xC3\xA5"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xDC80\xDCFF", "\x80\xFF"}, // escapes give back their bytes
      // Other lone surrogates have no byte to stand for: the replacement character.
      {u"\xD800", "\xEF\xBF\xBD"},
      {u"\xDC7F", "\xEF\xBF\xBD"},
      {u"\xDE00", "\xEF\xBF\xBD"},
      {u"\xD83D"
       u"A",
       "\xEF\xBF\xBD"
       "A"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Expected));
    EXPECT_EQ(ToUtf8(c.Text), c.Expected);
  }
}

// Whatever bytes a name holds, it crosses to a text and back unchanged.
TEST(Text, EveryByteStringSurvivesTheRoundTrip) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(ToUtf8(FromUtf8(bytes)), bytes) << a << " " << b;
    }
  // Longer strings from an alphabet rich in lead and continuation bytes.
  const unsigned char alphabet[] = {0x00, 'a',  0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0,
                                    0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x8F};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(random() % 9, '\0');
    for (char& c : bytes)
      c = static_cast<char>(alphabet[random() % sizeof alphabet]);
    ASSERT_EQ(ToUtf8(FromUtf8(bytes)), bytes) << testing::PrintToString(bytes);
  }
}

TEST(Text, TextsWithoutLoneSurrogatesSurviveTheRoundTrip) {
  const std::u16string texts[] = {u"Fj\u00E4rran bilder", u"\uFFFF\uE000\u07FF\u0080",
                                  u"\U0001F600\U0010FFFF\U00010000", std::u16string(u"\0x", 2)};
  for (const std::u16string& text : texts)
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
}

} // namespace
} // namespace quintaro
