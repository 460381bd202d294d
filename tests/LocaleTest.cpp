// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the user's locale: its resolution from the environment, collation, number symbols and
// upper-casing.
#include "platform/Locale.h"
#include "tests/FakeServices.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace quintaro {
namespace {

using test::TLocaleScope;

TEST(Locale, ResolvesFromTheEnvironment) {
  struct TCase {
    const char* Lang;
    const char* Messages;
    const char* All;
    std::uint32_t Lcid;
    const char* Name;
  } cases[] = {
      {"sv_SE.UTF-8", nullptr, nullptr, 1053, "sv_SE"},
      {"sv_SE.UTF-8@euro", nullptr, nullptr, 1053, "sv_SE"},
      {"sv_SE", nullptr, nullptr, 1053, "sv_SE"},
      {"sv_FI.UTF-8", nullptr, nullptr, 2077, "sv_FI"},
      {"en_US.UTF-8", nullptr, nullptr, 1033, "en_US"},
      {"de_DE.UTF-8", nullptr, nullptr, 1031, "de_DE"},
      {"C", nullptr, nullptr, 1033, "en_US"},
      {"C.UTF-8", nullptr, nullptr, 1033, "en_US"},
      {"POSIX", nullptr, nullptr, 1033, "en_US"},
      {"", nullptr, nullptr, 1033, "en_US"},
      {nullptr, nullptr, nullptr, 1033, "en_US"},
      {"xx_YY.UTF-8", nullptr, nullptr, 1033, "xx_YY"}, // unknown to ICU: no identifier
      // LC_ALL before LC_MESSAGES before LANG; an empty one does not count.
      {"en_US.UTF-8", "sv_SE.UTF-8", nullptr, 1053, "sv_SE"},
      {"en_US.UTF-8", "sv_SE.UTF-8", "sv_FI.UTF-8", 2077, "sv_FI"},
      {"sv_SE.UTF-8", "", "", 1053, "sv_SE"},
      {"sv_SE.UTF-8", "C", nullptr, 1033, "en_US"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "LANG=" << (c.Lang ? c.Lang : "(unset)")
                                    << " LC_MESSAGES=" << (c.Messages ? c.Messages : "(unset)")
                                    << " LC_ALL=" << (c.All ? c.All : "(unset)"));
    TLocaleScope locale(c.Lang, c.Messages, c.All);
    EXPECT_EQ(SysLocale(), c.Lcid);
    EXPECT_EQ(LocaleName(), c.Name);
  }
}

TEST(Locale, KeepsTheRecordedLocaleUntilReloaded) {
  TLocaleScope locale("sv_SE.UTF-8");
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(SysLocale(), 1053u);
  ReloadLocale();
  EXPECT_EQ(SysLocale(), 1033u);
}

TEST(Locale, NumberSymbols) {
  {
    TLocaleScope locale("en_US.UTF-8");
    EXPECT_EQ(DecimalSeparator(), u".");
    EXPECT_EQ(ThousandSeparator(), u",");
  }
  {
    TLocaleScope locale("sv_SE.UTF-8");
    EXPECT_EQ(DecimalSeparator(), u",");
    EXPECT_EQ(ThousandSeparator(), u"\u00A0");
  }
}

TEST(Locale, ComparesInTheUsersAlphabet) {
  struct TCase {
    const char* Lang;
    std::u16string A, B;
    int Expected;
  } cases[] = {
      {"en_US.UTF-8", u"a", u"B", 1}, // letters first, case only breaks ties
      {"en_US.UTF-8", u"B", u"a", 3},
      {"en_US.UTF-8", u"a", u"A", 1},
      {"en_US.UTF-8", u"IMG10", u"IMG9", 1}, // digits one at a time
      {"en_US.UTF-8", u"\u00D6", u"Z", 1},   // Ö beside O in English
      {"en_US.UTF-8", u"\u00D6", u"P", 1},
      {"en_US.UTF-8", u"O", u"\u00D6", 1},
      {"sv_SE.UTF-8", u"\u00D6", u"Z", 3},       // after Z in Swedish
      {"sv_SE.UTF-8", u"\u00C5", u"\u00C4", 1},  // å ä ö
      {"en_US.UTF-8", u"e\u0301", u"\u00E9", 2}, // canonically equivalent
      {"en_US.UTF-8", u"", u"", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Lang << " " << ToUtf8(c.A) << " vs " << ToUtf8(c.B));
    TLocaleScope locale(c.Lang);
    EXPECT_EQ(CompareStrings(c.A, c.B), c.Expected);
    // The keys order the same way.
    const std::string a = CollationKey(c.A), b = CollationKey(c.B);
    EXPECT_EQ(a < b ? 1 : a == b ? 2 : 3, c.Expected);
  }
}

TEST(Locale, CollationKeysOfLongTexts) {
  // Longer than the first guess of the key's size.
  TLocaleScope locale("sv_SE.UTF-8");
  const std::u16string a(5000, u'\u00D6'), b = a + u"a";
  const std::string keyA = CollationKey(a), keyB = CollationKey(b);
  EXPECT_GT(keyA.size(), a.size());
  EXPECT_LT(keyA, keyB);
  EXPECT_EQ(keyA.find('\0'), std::string::npos);
}

TEST(Locale, CollatesOnSeveralThreadsAlike) {
  TLocaleScope locale("sv_SE.UTF-8");
  std::vector<std::u16string> texts;
  for (int i = 0; i < 200; ++i)
    texts.push_back(u"bild_\u00F6" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                    std::u16string(static_cast<std::size_t>(i % 7), u'\u00E5'));
  std::vector<std::string> expected;
  for (const auto& text : texts)
    expected.push_back(CollationKey(text));

  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < texts.size(); ++i) {
          if (CollationKey(texts[i]) != expected[i])
            ++mismatches[t];
          const int order = CompareStrings(texts[i], texts[(i + 1) % texts.size()]);
          if (order < 1 || order > 3)
            ++mismatches[t];
        }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(Locale, UpperCaseKeepsTheLength) {
  struct TCase {
    std::u16string Text, Expected;
  } cases[] = {
      {u"", u""},
      {u"/swedish", u"/SWEDISH"},
      {u"\u00E5\u00E4\u00F6", u"\u00C5\u00C4\u00D6"}, // åäö
      {u"\u00FF", u"\u0178"},                         // ÿ to Ÿ, beyond Latin-1
      {u"\u00DF", u"\u00DF"},                         // ß: the full mapping SS would lengthen it
      {u"\u0149", u"\u0149"},                         // ŉ likewise
      {u"\U00010428", u"\U00010428"},                 // one unit at a time: a pair stays as it is
      {u"a\xDCFF"
       u"b",
       u"A\xDCFF"
       u"B"}, // an escaped name byte is kept
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Text));
    EXPECT_EQ(UpperCase(c.Text), c.Expected);
  }
}

} // namespace
} // namespace quintaro
