// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the general routines: language choice, message boxes, text and number helpers.
#include "toolz/Toolz.h"
#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "tests/FakeServices.h"
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

namespace quintaro {
namespace {

using test::TCommandLineScope;
using test::TFakeMessageBoxes;
using test::TLocaleScope;
using test::TServicesScope;

// Checks the general Toolz routines against tables of inputs and expected results. These cover
// language choice from switches and locale, message boxes and screen size through fake services,
// system colours, splitting, joining, parsing and slicing of texts, and number formatting,
// rounding and clamping. Tests that depend on the environment build TLocaleScope,
// TCommandLineScope or TServicesScope objects inside each loop pass, so every case sets its own
// locale, arguments and services. MinInt and MaxInt mark the 32-bit edges that many cases probe.
constexpr std::int32_t MinInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MaxInt = std::numeric_limits<std::int32_t>::max();

// Language ---------------------------------------------------------------------------------------

TEST(Language, IsSwedish) {
  struct TCase {
    std::vector<std::u16string> Arguments;
    // A null Lang stands for an unset LANG, as the trace shows.
    const char* Lang;
    bool Expected;
  } cases[] = {
      {{}, "sv_SE.UTF-8", true},
      {{}, "en_US.UTF-8", false},
      {{}, "sv_FI.UTF-8", false}, // only Swedish as used in Sweden
      {{}, "C", false},
      {{}, nullptr, false},
      {{u"/english"}, "sv_SE.UTF-8", false},
      {{u"/EnGlIsH"}, "sv_SE.UTF-8", false},
      {{u"/swedish"}, "en_US.UTF-8", true},
      {{u"/ENGLISH", u"/SWEDISH"}, "sv_SE.UTF-8", false}, // the first switch wins
      {{u"/SWEDISH", u"/ENGLISH"}, "en_US.UTF-8", true},
      {{u"/tmp/photos", u"/SWEDISH"}, "en_US.UTF-8", true},
      // Near misses are no switches: the locale decides.
      {{u"/SWE"}, "en_US.UTF-8", false},
      {{u"SWEDISH"}, "en_US.UTF-8", false},
      {{u"-SWEDISH"}, "en_US.UTF-8", false},
      {{u"/SWEDISH:"}, "en_US.UTF-8", false},
      {{u"/SWEDISH "}, "en_US.UTF-8", false},
      {{u"/ENGLISH "}, "sv_SE.UTF-8", true},
      {{u""}, "sv_SE.UTF-8", true},
  };
  for (const TCase& c : cases) {
    std::string arguments;
    for (const auto& argument : c.Arguments)
      arguments += "[" + ToUtf8(argument) + "]";
    SCOPED_TRACE(arguments + " LANG=" + (c.Lang ? c.Lang : "(unset)"));
    TLocaleScope locale(c.Lang);
    TCommandLineScope commandLine(c.Arguments);
    // A whole argument equal to /SWEDISH or /ENGLISH, in any case, decides. Otherwise only the
    // locale sv_SE counts; so a trailing space, a missing slash or a colon each leaves the choice
    // to the locale.
    EXPECT_EQ(IsSwedish(), c.Expected);
  }
}

TEST(Language, ParamMatchesWholeTextsWithoutRegardToCase) {
  struct TCase {
    std::u16string Argument, Switch;
    bool Expected;
  } cases[] = {
      {u"/swedish", u"/SWEDISH", true},   {u"/Swedish", u"/SWEDISH", true},
      {u"\u00E5", u"\u00C5", true},       {u"", u"", true},
      {u"/SWEDISHX", u"/SWEDISH", false}, {u"/SWEDIS", u"/SWEDISH", false},
      {u" /SWEDISH", u"/SWEDISH", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Argument));
    // The comparison covers the whole text and ignores case beyond ASCII too, so å matches Å, but
    // a leading space or one extra letter does not match.
    EXPECT_EQ(ParamMatches(c.Argument, c.Switch), c.Expected);
  }
  EXPECT_EQ(UpperText(u"/swedish \u00E5"), u"/SWEDISH \u00C5");
}

TEST(Language, CommandLine) {
  const char* argv[] = {"quintaro", "/SWEDISH", "caf\xC3\xA9", "\xFF.jpg"};
  // argv[0] is the program and is not counted, so four entries give a ParamCount of 3.
  SetCommandLine(4, argv);
  EXPECT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(1), u"/SWEDISH");
  EXPECT_EQ(ParamStr(2), u"caf\u00E9");
  // The byte 0xFF is not valid UTF-8 and comes back as the escape U+DCFF, so the name can be
  // turned back into its bytes.
  EXPECT_EQ(ParamStr(3), u"\xDCFF.jpg");
  EXPECT_EQ(ParamStr(4), u"");
  // Positions past the end, and negative positions, give an empty text rather than an error.
  EXPECT_EQ(ParamStr(-1), u"");
  SetCommandLine(1, argv);
  EXPECT_EQ(ParamCount(), 0);
  EXPECT_EQ(ParamStr(1), u"");
}

TEST(Language, ExeFileNameIsTheRunningExecutable) {
  const std::u16string name = ExeFileName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.front(), u'/');
  EXPECT_TRUE(FileExists(name));
  // This holds only when the tests run from the test_core binary.
  EXPECT_EQ(ExtractFileName(name), u"test_core");
  EXPECT_EQ(name, ParamStr(0));
}

// Message boxes ----------------------------------------------------------------------------------

enum class TBox { Information, Error, About, Confirm };

// One switch lets a single table drive all four box functions with the same owner, 42; the answer
// from MsgConfirm is not used here.
void Show(TBox box, const std::u16string& text, const std::u16string& caption) {
  switch (box) {
  case TBox::Information:
    return MsgInformation(42, text, caption);
  case TBox::Error:
    return MsgError(42, text, caption);
  case TBox::About:
    return MsgAbout(42, text, caption);
  case TBox::Confirm:
    MsgConfirm(42, text, caption);
    return;
  }
}

TEST(MessageBoxes, CaptionsTextsAndStyles) {
  struct TCase {
    TBox Box;
    bool Swedish;
    std::u16string Text, Caption;
    std::u16string ShownText, ShownCaption;
    unsigned Style;
  } cases[] = {
      {TBox::Error, true, u"Ange en storlek.", u"", u"Ange en storlek.", u"Fel", 0x10},
      {TBox::Error, false, u"Give a size.", u"", u"Give a size.", u"Error", 0x10},
      {TBox::Error, true, u"x", u"Egen rubrik", u"x", u"Egen rubrik", 0x10},
      {TBox::Information, true, u"Klart.", u"", u"Klart.", u"Information", 0x40},
      {TBox::Information, false, u"Done.", u"", u"Done.", u"Information", 0x40},
      {TBox::Information, false, u"", u"", u"", u"Information", 0x40}, // no default text
      {TBox::About, true, u"", u"", u"", u"Om...", 0x40},
      {TBox::About, false, u"Credit", u"", u"Credit", u"About...", 0x40},
      {TBox::About, false, u"Credit", u"About Quintaro", u"Credit", u"About Quintaro", 0x40},
      {TBox::Confirm, false, u"", u"", u"Continue?", u"Confirm", 0x24},
      {TBox::Confirm, true, u"", u"", u"Forts\u00E4tta?", u"Bekr\u00E4fta", 0x24},
      {TBox::Confirm, true, u"Skriva \u00F6ver?", u"", u"Skriva \u00F6ver?", u"Bekr\u00E4fta",
       0x24},
      {TBox::Confirm, false, u"Overwrite?", u"Mine", u"Overwrite?", u"Mine", 0x24},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.Box) << " " << ToUtf8(c.ShownText)
                                    << (c.Swedish ? " sv" : " en"));
    // The language comes from the switch, so the result does not depend on the machine's locale.
    TCommandLineScope commandLine({c.Swedish ? u"/SWEDISH" : u"/ENGLISH"});
    // The fake answers IDOK and records the owner, text, caption and style of each box shown.
    TFakeMessageBoxes boxes({IDOK});
    TServicesScope services;
    services.Use(&boxes);
    Show(c.Box, c.Text, c.Caption);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Owner, 42u);
    EXPECT_EQ(boxes.Boxes[0].Text, c.ShownText);
    EXPECT_EQ(boxes.Boxes[0].Caption, c.ShownCaption);
    // Each box kind has its own style value, the same in both languages. An empty text is replaced
    // only for Confirm, and an empty caption is replaced by the default for the kind and language.
    EXPECT_EQ(boxes.Boxes[0].Style, c.Style);
  }
}

TEST(MessageBoxes, ConfirmIsTrueOnlyForYes) {
  const struct {
    int Answer;
    bool Expected;
  } cases[] = {{IDYES, true}, {IDNO, false}, {IDOK, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    TFakeMessageBoxes boxes({c.Answer});
    TServicesScope services;
    services.Use(&boxes);
    // Only IDYES gives true; IDOK, IDNO and 0 give false.
    EXPECT_EQ(MsgConfirm(0, u"?"), c.Expected);
  }
}

TEST(MessageBoxes, WithoutABoxServiceConfirmSaysNo) {
  TServicesScope services;
  // With no box service, MsgError shows nothing and does not fail, and MsgConfirm answers false.
  services.Use(static_cast<IMessageBoxes*>(nullptr));
  MsgError(0, u"nobody sees this");
  EXPECT_FALSE(MsgConfirm(0, u""));
}

// Screen -----------------------------------------------------------------------------------------

TEST(Screen, DesktopSize) {
  {
    test::TFakeScreen screen(1920, 1080);
    TServicesScope services;
    services.Use(&screen);
    EXPECT_EQ(DesktopWidth(), 1920);
    EXPECT_EQ(DesktopHeight(), 1080);
    EXPECT_EQ(MaxOf(DesktopWidth(), DesktopHeight()), 1920);
  }
  {
    test::TFailingScreen screen;
    TServicesScope services;
    services.Use(&screen);
    // A screen that fails reports 0 x 0, the same as having no screen service at all.
    EXPECT_EQ(DesktopWidth(), 0);
    EXPECT_EQ(DesktopHeight(), 0);
  }
  {
    TServicesScope services;
    services.Use(static_cast<IScreen*>(nullptr));
    EXPECT_EQ(DesktopWidth(), 0);
    EXPECT_EQ(DesktopHeight(), 0);
  }
}

// Without a window toolkit the system colours are those of a light grey desktop.
TEST(Screen, SystemColoursWithoutADisplay) {
  EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(240, 240, 240));
  EXPECT_EQ(ColorToRGB(clBtnShadow), RGBColor(160, 160, 160));
  EXPECT_EQ(ColorToRGB(clBtnHighlight), clWhite);
  // Plain RGB values pass through ColorToRGB unchanged; only the system colour constants are
  // mapped.
  EXPECT_EQ(ColorToRGB(0x336699), 0x336699);
}

// Texts ------------------------------------------------------------------------------------------

TEST(Texts, SplitText) {
  struct TCase {
    std::u16string Text, Separator;
    TStringArray Expected;
  } cases[] = {
      {u"a\r\nb", u"\r\n", {u"a", u"b"}},
      {u"\r\na\r\n\r\nb\r\n", u"\r\n", {u"a", u"b"}}, // leading, doubled and trailing
      {u"a\rb\nc", u"\r\n", {u"a\rb\nc"}},
      {u"abc", u"", {}},
      {u"", u",", {}},
      {u",", u",", {}},
      {u"aaa", u"aa", {u"a"}},
      {u"a", u"abc", {u"a"}},
      {u"x--y---z", u"--", {u"x", u"y", u"-z"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Text));
    // Empty pieces are dropped, matches are taken from the left, and an empty separator gives no
    // pieces. Example: "x--y---z" split at "--" gives x, y and -z.
    EXPECT_EQ(SplitText(c.Text, c.Separator), c.Expected);
  }
}

TEST(Texts, AppendWithSeparatorAndTrailingSeparator) {
  EXPECT_EQ(AppendWithSeparator(u"", u"x", u", "), u"x");
  EXPECT_EQ(AppendWithSeparator(u"a", u"b", u", "), u"a, b");
  // An empty first text gets no separator, but an empty second text still gets one.
  EXPECT_EQ(AppendWithSeparator(u"a", u"", u", "), u"a, ");

  EXPECT_EQ(WithTrailingBackslash(u""), u"");
  EXPECT_EQ(WithTrailingBackslash(u"/"), u"/");
  EXPECT_EQ(WithTrailingBackslash(u"/tmp"), u"/tmp/");
  EXPECT_EQ(WithTrailingBackslash(u"/tmp/"), u"/tmp/");
  // A '/' is added unless the text is empty or already ends in '/'.
  EXPECT_EQ(WithTrailingBackslash(u"C:"), u"C:/");
}

TEST(Texts, IsAllDigits) {
  const struct {
    std::u16string Text;
    bool Expected;
  } cases[] = {{u"0", true},    {u"0123456789", true}, {u"", false},    {u"12a", false},
               {u" 12", false}, {u"-1", false},        {u"1.5", false}, {u"\u0663", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Text));
    // Only ASCII 0 to 9 count: the empty text, signs, spaces, points and the Arabic-Indic digit
    // U+0663 all fail.
    EXPECT_EQ(IsAllDigits(c.Text), c.Expected);
  }
}

TEST(Texts, TextToIntDef) {
  const struct {
    std::u16string Text;
    std::int32_t Expected;
  } cases[] = {
      {u"0", 0},
      {u"2147483647", MaxInt},
      {u"2147483648", -1},
      {u"-2147483648", MinInt},
      {u"-2147483649", -1},
      {u"99999999999999999999999", -1},
      {u"00000000000000000000042", 42},
      {u"  42", 42},
      {u"+7", 7},
      {u"-0", 0},
      {u"42 ", -1},
      {u"\t42", -1},
      {u"- 5", -1},
      {u"--5", -1},
      {u"+", -1},
      {u"12a", -1},
      {u"1e3", -1},
      {u"", -1},
      {u"   ", -1},
      {u"\u0663", -1},
      // Hexadecimal after $ or 0x; it too must fit a signed 32-bit integer.
      {u"$FF", 255},
      {u"$ff", 255},
      {u"0x1f", 31},
      {u"0X1F", 31},
      {u"-$10", -16},
      {u" +0x10", 16},
      {u"$7FFFFFFF", MaxInt},
      {u"-$80000000", MinInt},
      {u"$80000000", -1},
      {u"$FFFFFFFF", -1},
      {u"$", -1},
      {u"0x", -1},
      {u"x1F", -1},
      {u"00x1F", -1},
      {u"$1G", -1},
      {u"12$", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Text));
    // Leading spaces and one sign are allowed; trailing or tab whitespace, anything outside 32
    // bits, or a bad hex digit gives the default. Example: -$80000000 is MinInt, while $80000000
    // overflows and gives -1.
    EXPECT_EQ(TextToIntDef(c.Text, -1), c.Expected);
  }
}

TEST(Texts, LeftRightMid) {
  const std::u16string text = u"abcdef";
  const struct {
    std::u16string Result, Expected;
  } cases[] = {
      {MidText(text, 1, 3), u"abc"},
      {MidText(text, 0, 3), u"abc"}, // a position below 1 counts as 1, the count stays
      {MidText(text, -5, 2), u"ab"},
      {MidText(text, MinInt, 2), u"ab"},
      {MidText(text, 3, -1), u""},
      {MidText(text, 3, 0), u""},
      {MidText(text, 5, 10), u"ef"},
      {MidText(text, 6, 1), u"f"},
      {MidText(text, 7, 1), u""},
      {MidText(text, 2, MaxInt), u"bcdef"},
      {MidText(u"", 1, 1), u""},
      {LeftText(text, 2), u"ab"},
      {LeftText(text, 9), u"abcdef"},
      {LeftText(text, -1), u""},
      {RightText(text, 2), u"ef"},
      {RightText(text, 6), u"abcdef"},
      {RightText(text, 9), u"abcdef"},
      {RightText(text, 0), u""},
      {RightText(text, -1), u""},
      {RightText(text, MinInt), u""},
      {RightText(text, MaxInt), u"abcdef"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Positions count from 1. MidText with 0, 3 still takes three characters from the start, and
    // huge counts or MinInt positions neither overflow nor throw.
    EXPECT_EQ(cases[i].Result, cases[i].Expected);
  }
}

// Numbers ----------------------------------------------------------------------------------------

TEST(Numbers, IntToTextMaxOfIsInRange) {
  EXPECT_EQ(IntToText(0), u"0");
  EXPECT_EQ(IntToText(80), u"80");
  EXPECT_EQ(IntToText(-5), u"-5");
  EXPECT_EQ(IntToText(MaxInt), u"2147483647");
  EXPECT_EQ(IntToText(MinInt), u"-2147483648");

  EXPECT_EQ(MaxOf(1920, 1080), 1920);
  EXPECT_EQ(MaxOf(1080, 1920), 1920);
  EXPECT_EQ(MaxOf(-3, -3), -3);

  EXPECT_TRUE(IsInRange(1, 1, 100));
  EXPECT_TRUE(IsInRange(100, 1, 100));
  EXPECT_FALSE(IsInRange(0, 1, 100));
  EXPECT_FALSE(IsInRange(101, 1, 100));
  // The range includes both ends, and a range whose low end is above its high end contains
  // nothing.
  EXPECT_FALSE(IsInRange(5, 10, 1)); // an empty range
  EXPECT_TRUE(IsInRange(MinInt, MinInt, MaxInt));
}

TEST(Numbers, FormatTwoDecimals) {
  const struct {
    long double Value;
    std::u16string Expected;
  } cases[] = {
      {1.5L, u"1.50"},
      {0.0L, u"0.00"},
      {-0.0L, u"0.00"},
      {0.125L, u"0.13"}, // halves away from zero
      {-0.125L, u"-0.13"},
      {2.675L, u"2.68"}, // its 18 digits are 2.67500..., though the binary value lies below
      {1.005L, u"1.01"},
      {static_cast<long double>(2.675), u"2.67"}, // a double's 2.675 is 2.67499999999999982
      {0.004L, u"0.00"},
      {0.005L, u"0.01"},
      {-0.004L, u"0.00"}, // never -0.00
      {-1.5L, u"-1.50"},
      {9.995L, u"10.00"},
      {99.999L, u"100.00"},
      {1234.5L, u"1234.50"}, // no grouping
      {1e20L, u"100000000000000000000.00"},
      {std::numeric_limits<long double>::infinity(), u"INF"},
  };
  // The en_US locale makes the decimal mark a point; the Swedish test below expects a comma and
  // still no grouping.
  TLocaleScope locale("en_US.UTF-8");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<double>(c.Value));
    // Rounding works on the decimal digits of the long double: 2.675L ends in 2.68, while a
    // double's 2.675 ends in 2.67, and a value that rounds to zero never keeps a minus sign.
    EXPECT_EQ(FormatTwoDecimals(c.Value), c.Expected);
  }
}

TEST(Numbers, FormatTwoDecimalsInSwedish) {
  TLocaleScope locale("sv_SE.UTF-8");
  EXPECT_EQ(FormatTwoDecimals(1.5L), u"1,50");
  EXPECT_EQ(FormatTwoDecimals(1234.5L), u"1234,50");
  EXPECT_EQ(FormatTwoDecimals(-0.125L), u"-0,13");
}

TEST(Numbers, FormatThousands) {
  const struct {
    std::int64_t Value;
    std::u16string Expected;
  } cases[] = {
      {0, u"0"},
      {1, u"1"},
      {999, u"999"},
      {1000, u"1,000"},
      {1234, u"1,234"},
      {5000, u"5,000"},
      {123456, u"123,456"},
      {1234567, u"1,234,567"},
      {-1234567, u"1,234,567"}, // no sign
      {-7, u"7"},
      {std::numeric_limits<std::int64_t>::min(), u"9,223,372,036,854,775,808"},
  };
  {
    TLocaleScope locale("en_US.UTF-8");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Value);
      // The sign is dropped, and the int64 minimum prints its full magnitude without overflowing.
      EXPECT_EQ(FormatThousands(c.Value), c.Expected);
    }
  }
  TLocaleScope locale("sv_SE.UTF-8");
  // The Swedish locale groups digits with a no-break space, U+00A0.
  EXPECT_EQ(FormatThousands(1234567), u"1\u00A0234\u00A0567");
  EXPECT_EQ(FormatThousands(120), u"120");
}

TEST(Numbers, Proportion) {
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t Part, Whole, Scale, Expected;
  } cases[] = {
      {1, 2, 1, 0}, // halves to the even neighbour
      {3, 2, 1, 2},         {5, 2, 1, 2},
      {-1, 2, 1, 0},        {-3, 2, 1, -2},
      {101, 200, 100, 50}, // 50.5
      {1, 3, 100, 33},      {2, 3, 100, 67},
      {199, 200, 100, 100}, // (total - 1) / total reaches 100 from a total of 200
      {198, 199, 100, 99},  {50, 100, 640, 320},
      {0, 5, 100, 0},       {1, 0, 100, 0}, // no whole
      {0, 0, 100, 0},       {Max, 1, 1, Max},
      {Min, 1, 1, Min},     {Max, 1, 2, 0}, // too large for 64 bits
      {Min, -1, 1, 0},      {Max, Max, Max, Max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Part << " / " << c.Whole << " * " << c.Scale);
    // Part * Scale / Whole rounds half to even: 3/2 gives 2 and 5/2 gives 2, and 101 * 100 / 200 =
    // 50.5 gives 50. A zero whole or an overflowing result gives 0. Max * Max / Max still gives
    // Max, so the product must be held wider than 64 bits.
    EXPECT_EQ(Proportion(c.Part, c.Whole, c.Scale), c.Expected);
  }
}

TEST(Numbers, FloorAndCeiling) {
  const long double Infinity = std::numeric_limits<long double>::infinity();
  const struct {
    long double Value;
    std::int32_t Floor, Ceiling;
  } cases[] = {
      {1.5L, 1, 2},
      {-1.5L, -2, -1},
      {2.0L, 2, 2},
      {-2.0L, -2, -2},
      {0.0L, 0, 0},
      {-0.0L, 0, 0},
      {1e-30L, 0, 1},
      {-1e-30L, -1, 0},
      {2147483647.5L, MaxInt, MaxInt},
      {-2147483648.5L, MinInt, MinInt},
      {3e9L, MaxInt, MaxInt}, // outside 32 bits: clamped
      {-3e9L, MinInt, MinInt},
      {Infinity, MaxInt, MaxInt},
      {-Infinity, MinInt, MinInt},
      {std::nanl(""), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<double>(c.Value));
    EXPECT_EQ(Floor(c.Value), c.Floor);
    // Results are clamped to 32 bits: 3e9 and infinity give MaxInt, and NaN gives 0 for both Floor
    // and Ceiling.
    EXPECT_EQ(Ceiling(c.Value), c.Ceiling);
  }
}

} // namespace
} // namespace quintaro
