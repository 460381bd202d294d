// SPDX-License-Identifier: GPL-3.0-or-later
// General routines shared by the window and the conversion: language, message boxes, directory
// listing and sorting, text and number helpers.
#include "toolz/Toolz.h"
#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

namespace quintaro {

std::u16string FoundFiles;

namespace {

constexpr std::uint32_t SwedishSweden = 1053;
const std::u16string LineBreak = u"\r\n";

std::u16string Ascii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

} // namespace

// Language -------------------------------------------------------------------------------------

bool IsSwedish() {
  // The first switch from the left decides; other arguments are file names or options.
  const int count = ParamCount();
  for (int i = 1; i <= count; ++i) {
    const std::u16string argument = ParamStr(i);
    if (ParamMatches(argument, u"/SWEDISH"))
      return true;
    if (ParamMatches(argument, u"/ENGLISH"))
      return false;
  }
  return SysLocale() == SwedishSweden;
}

bool ParamMatches(const std::u16string& argument, const std::u16string& switchText) {
  return UpperText(argument) == UpperText(switchText);
}

std::u16string UpperText(const std::u16string& text) {
  return UpperCase(text);
}

std::u16string LangText(bool flag, const std::u16string& first, const std::u16string& second) {
  return flag ? first : second;
}

// Message boxes ---------------------------------------------------------------------------------

namespace {

int ShowMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                   unsigned style) {
  IMessageBoxes* boxes = Services().MessageBoxes;
  return boxes ? boxes->MessageBox(owner, text, caption, style) : 0;
}

// The caller's caption, or the default one in the user's language when the caller gave none.
std::u16string Caption(const std::u16string& caption, const std::u16string& swedish,
                       const std::u16string& english) {
  const std::u16string defaultCaption = LangText(IsSwedish(), swedish, english);
  return LangText(caption.empty(), defaultCaption, caption);
}

} // namespace

void MsgInformation(HWND owner, const std::u16string& text, const std::u16string& caption) {
  ShowMessageBox(owner, text, Caption(caption, u"Information", u"Information"),
                 MB_ICONINFORMATION | MB_OK);
}

void MsgError(HWND owner, const std::u16string& text, const std::u16string& caption) {
  ShowMessageBox(owner, text, Caption(caption, u"Fel", u"Error"), MB_ICONERROR | MB_OK);
}

void MsgWarning(HWND owner, const std::u16string& text, const std::u16string& caption) {
  ShowMessageBox(owner, text, Caption(caption, u"Varning", u"Warning"), MB_ICONWARNING | MB_OK);
}

void MsgAbout(HWND owner, const std::u16string& text, const std::u16string& caption) {
  ShowMessageBox(owner, text, Caption(caption, u"Om...", u"About..."), MB_ICONINFORMATION | MB_OK);
}

bool MsgConfirm(HWND owner, const std::u16string& text, const std::u16string& caption) {
  const std::u16string question = LangText(IsSwedish(), u"Fortsätta?", u"Continue?");
  const int answer =
      ShowMessageBox(owner, LangText(text.empty(), question, text),
                     Caption(caption, u"Bekräfta", u"Confirm"), MB_ICONQUESTION | MB_YESNO);
  return answer == IDYES;
}

// Listing and sorting ---------------------------------------------------------------------------

namespace {

// Calls found(path) for every file of the directory that matches the mask, in the order the
// directory gives them. A name holding CR or LF is left out: in the CR LF joined text of the
// listing it would read as several other paths.
template <typename TFound>
void SearchFiles(const std::u16string& directory, const std::u16string& mask, TFound&& found) {
  const std::u16string base = WithTrailingBackslash(directory);
  TSearchRec rec;
  if (FindFirst(base + mask, faAnyFile, rec) == 0) {
    do {
      if (rec.Name == u"." || rec.Name == u"..")
        continue;
      if (rec.Attr & faDirectory)
        continue;
      if (rec.Name.find_first_of(u"\r\n") != std::u16string::npos)
        continue;
      found(base + rec.Name);
    } while (FindNext(rec) == 0);
  }
  FindClose(rec);
}

void AppendToFoundFiles(const std::u16string& path) {
  // Appending in place keeps a listing of many files linear.
  if (!FoundFiles.empty())
    FoundFiles += LineBreak;
  FoundFiles += path;
}

} // namespace

TStringArray ListFiles(const std::u16string& directory, const std::u16string& mask) {
  FoundFiles.clear();
  // The paths are kept as they are found as well as joined into FoundFiles: a directory text
  // that itself holds CR or LF would otherwise be split apart again.
  TStringArray paths;
  SearchFiles(directory, mask, [&paths](std::u16string path) {
    AppendToFoundFiles(path);
    paths.push_back(std::move(path));
  });
  return paths;
}

void CollectFiles(const std::u16string& directory, const std::u16string& mask) {
  SearchFiles(directory, mask, [](const std::u16string& path) { AppendToFoundFiles(path); });
}

void SortStrings(TStringArray& list) {
  if (list.size() < 2)
    return;
  // Comparing collation keys bytewise gives the collator's order; a stable sort keeps texts that
  // compare equal in their order, as the exchange of neighbours only when strictly greater did.
  std::vector<std::string> keys;
  keys.reserve(list.size());
  for (const std::u16string& text : list)
    keys.push_back(CollationKey(text));
  std::vector<std::size_t> order(list.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  TStringArray sorted;
  sorted.reserve(list.size());
  for (std::size_t index : order)
    sorted.push_back(std::move(list[index]));
  list = std::move(sorted);
}

std::u16string WithTrailingBackslash(const std::u16string& text) {
  if (text.empty() || text.back() == PathDelim)
    return text;
  return text + PathDelim;
}

std::u16string AppendWithSeparator(const std::u16string& list, const std::u16string& item,
                                   const std::u16string& separator) {
  return list.empty() ? item : list + separator + item;
}

TStringArray SplitText(const std::u16string& text, const std::u16string& separator) {
  TStringArray pieces;
  if (text.empty() || separator.empty())
    return pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t found = text.find(separator, start);
    if (found == std::u16string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    if (found > start)
      pieces.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  return pieces;
}

bool IsAllDigits(const std::u16string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

std::int32_t TextToIntDef(const std::u16string& text, std::int32_t defaultValue) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ')
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    negative = text[i++] == u'-';
  int base = 10;
  if (i < text.size() && text[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' &&
             (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size())
    return defaultValue;

  // The magnitude may reach 2^31 only for a negative value. Hexadecimal values obey the same
  // range: $FFFFFFFF does not fit a signed 32-bit integer and gives the default.
  constexpr std::int64_t Limit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return defaultValue;
    magnitude = magnitude * base + digit;
    if (magnitude > Limit)
      return defaultValue;
  }
  if (negative)
    return static_cast<std::int32_t>(-magnitude);
  return magnitude < Limit ? static_cast<std::int32_t>(magnitude) : defaultValue;
}

std::u16string LeftText(const std::u16string& text, std::int32_t count) {
  return MidText(text, 1, count);
}

std::u16string RightText(const std::u16string& text, std::int32_t count) {
  // In 64 bits: a count near the lowest integer must not overflow the position.
  const std::int64_t position = static_cast<std::int64_t>(text.size()) - count + 1;
  if (position > static_cast<std::int64_t>(text.size()))
    return {};
  return MidText(text, static_cast<std::int32_t>(std::max<std::int64_t>(position, 1)), count);
}

std::u16string MidText(const std::u16string& text, std::int32_t position, std::int32_t count) {
  const std::size_t start = static_cast<std::size_t>(std::max(position, 1)) - 1;
  if (count <= 0 || start >= text.size())
    return {};
  return text.substr(start, static_cast<std::size_t>(count));
}

// Numbers and screen ----------------------------------------------------------------------------

std::u16string IntToText(std::int32_t value) {
  return Ascii(std::to_string(value));
}

std::int32_t MaxOf(std::int32_t a, std::int32_t b) {
  return b < a ? a : b;
}

std::int32_t DesktopWidth() {
  try {
    IScreen* screen = Services().Screen;
    return screen ? screen->DesktopWidth() : 0;
  } catch (...) {
    return 0;
  }
}

std::int32_t DesktopHeight() {
  try {
    IScreen* screen = Services().Screen;
    return screen ? screen->DesktopHeight() : 0;
  } catch (...) {
    return 0;
  }
}

std::u16string ExeFileName() {
  return ParamStr(0);
}

bool IsInRange(std::int32_t value, std::int32_t low, std::int32_t high) {
  return low <= value && value <= high;
}

std::u16string FormatTwoDecimals(long double value) {
  if (std::isnan(value))
    return u"NAN";
  if (std::isinf(value))
    return value < 0 ? u"-INF" : u"INF";

  // First the 18 significant decimal digits of the extended value, then rounding of those
  // digits at the second decimal, halves away from zero: 2.675L gives 2.68 and 0.125 gives 0.13,
  // where rounding the binary value directly would give 2.67 and 0.12.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17Le", std::fabs(value));
  std::string digits(1, buffer[0]);
  digits.append(buffer + 2, 17);
  const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);

  // The value in hundredths, as decimal digits: the digits down to the place of 10^-2.
  const int kept = exponent + 3;
  std::string hundredths;
  if (kept <= 0) {
    hundredths = kept == 0 && digits[0] >= '5' ? "1" : "0";
  } else if (kept >= static_cast<int>(digits.size())) {
    hundredths = digits;
    hundredths.append(static_cast<std::size_t>(kept) - digits.size(), '0');
  } else {
    hundredths = digits.substr(0, kept);
    if (digits[kept] >= '5') {
      int i = kept - 1;
      for (; i >= 0 && hundredths[i] == '9'; --i)
        hundredths[i] = '0';
      if (i >= 0)
        ++hundredths[i];
      else
        hundredths.insert(hundredths.begin(), '1');
    }
  }
  hundredths.erase(0, std::min(hundredths.find_first_not_of('0'), hundredths.size()));
  const bool zero = hundredths.empty();
  if (hundredths.size() < 3)
    hundredths.insert(0, 3 - hundredths.size(), '0');

  std::u16string text = value < 0 && !zero ? u"-" : u"";
  text += Ascii(hundredths.substr(0, hundredths.size() - 2));
  text += DecimalSeparator();
  text += Ascii(hundredths.substr(hundredths.size() - 2));
  return text;
}

std::u16string FormatThousands(std::int64_t value) {
  // The magnitude in unsigned arithmetic, so that the lowest value has one too.
  const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  const std::u16string separator = ThousandSeparator();
  std::u16string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      text += separator;
    text += static_cast<char16_t>(digits[i]);
  }
  return text;
}

std::int64_t Proportion(std::int64_t part, std::int64_t whole, std::int64_t scale) {
  if (whole == 0)
    return 0;
  // Every 64-bit integer is exact in the extended format's 64-bit mantissa.
  const long double quotient = static_cast<long double>(part) / static_cast<long double>(whole);
  const long double product = quotient * static_cast<long double>(scale);
  // The program never changes the rounding mode: nearbyint rounds to nearest, halves to even.
  const long double rounded = std::nearbyint(product);
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L))
    return 0; // also NaN
  return static_cast<std::int64_t>(rounded);
}

namespace {

std::int32_t ClampToInt32(long double value) {
  if (std::isnan(value))
    return 0;
  if (value <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (value >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

} // namespace

std::int32_t Floor(long double value) {
  long double result = std::trunc(value);
  if (value - result < 0)
    result -= 1;
  return ClampToInt32(result);
}

std::int32_t Ceiling(long double value) {
  long double result = std::trunc(value);
  if (value - result > 0)
    result += 1;
  return ClampToInt32(result);
}

} // namespace quintaro
