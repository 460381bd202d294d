// SPDX-License-Identifier: GPL-3.0-or-later
// General routines shared by the window and the conversion: language, message boxes, directory
// listing and sorting, text and number helpers.
#pragma once
#include "platform/Services.h"
#include <cstdint>
#include <string>
#include <vector>

namespace quintaro {

using TStringArray = std::vector<std::u16string>;

// Language -------------------------------------------------------------------------------------
// True for Swedish: the first "/SWEDISH" or "/ENGLISH" argument decides, else the locale 1053.
bool IsSwedish();
bool ParamMatches(const std::u16string& argument, const std::u16string& switchText);
std::u16string UpperText(const std::u16string& text);
std::u16string LangText(bool flag, const std::u16string& first, const std::u16string& second);

// Message boxes ---------------------------------------------------------------------------------
void MsgInformation(HWND owner, const std::u16string& text, const std::u16string& caption = {});
void MsgError(HWND owner, const std::u16string& text, const std::u16string& caption = {});
void MsgWarning(HWND owner, const std::u16string& text, const std::u16string& caption = {});
void MsgAbout(HWND owner, const std::u16string& text, const std::u16string& caption = {});
bool MsgConfirm(HWND owner, const std::u16string& text, const std::u16string& caption = {});

// Listing and sorting ---------------------------------------------------------------------------
// Full paths of the files (not directories) of Directory that match Mask, in the order the
// directory gives them. Names holding CR or LF are left out.
TStringArray ListFiles(const std::u16string& directory, const std::u16string& mask);
void CollectFiles(const std::u16string& directory, const std::u16string& mask);
// Sorts in the user's linguistic order; texts that compare equal keep their order.
void SortStrings(TStringArray& list);

std::u16string WithTrailingBackslash(const std::u16string& text); // appends the separator
std::u16string AppendWithSeparator(const std::u16string& list, const std::u16string& item,
                                   const std::u16string& separator);
TStringArray SplitText(const std::u16string& text, const std::u16string& separator);
bool IsAllDigits(const std::u16string& text);
std::int32_t TextToIntDef(const std::u16string& text, std::int32_t defaultValue);
std::u16string LeftText(const std::u16string& text, std::int32_t count);
std::u16string RightText(const std::u16string& text, std::int32_t count);
std::u16string MidText(const std::u16string& text, std::int32_t position, std::int32_t count);

// Numbers and screen ----------------------------------------------------------------------------
std::u16string IntToText(std::int32_t value);
std::int32_t MaxOf(std::int32_t a, std::int32_t b);
std::int32_t DesktopWidth();
std::int32_t DesktopHeight();
std::u16string ExeFileName();
bool IsInRange(std::int32_t value, std::int32_t low, std::int32_t high);
// "0.00" with the locale's decimal separator and no grouping.
std::u16string FormatTwoDecimals(long double value);
// "#,###;#,###;0" with the locale's thousands separator: no sign, "0" for zero.
std::u16string FormatThousands(std::int64_t value);

// Round(Part / Whole * Scale) in extended precision, halves to even; 0 when it faults.
std::int64_t Proportion(std::int64_t part, std::int64_t whole, std::int64_t scale);
// Floor and ceiling of an extended value, as 32-bit integers.
std::int32_t Floor(long double value);
std::int32_t Ceiling(long double value);

// The text of FoundFiles, the listing's gathered paths joined by CR LF.
extern std::u16string FoundFiles;

} // namespace quintaro
