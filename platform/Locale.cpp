// SPDX-License-Identifier: GPL-3.0-or-later
// The user's locale from the environment, with its ICU collator, number symbols and case mapping.
#include "platform/Locale.h"
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <vector>

namespace quintaro {

namespace {

constexpr std::uint32_t EnglishUnitedStates = 1033;

// Everything known about one resolution of the locale. It never changes once built: a reload
// builds a new one, and callers that still hold the old one finish with it. ICU collators are
// safe to use from several threads through their const functions (ucol_strcoll,
// ucol_getSortKey), so one collator serves every thread.
struct TLocaleState {
  std::string Name;
  std::uint32_t Lcid = EnglishUnitedStates;
  UCollator* Collator = nullptr;
  std::u16string Decimal = u".";
  std::u16string Thousand = u",";

  TLocaleState() = default;
  TLocaleState(const TLocaleState&) = delete;
  TLocaleState& operator=(const TLocaleState&) = delete;
  ~TLocaleState() {
    if (Collator)
      ucol_close(Collator);
  }
};

// The POSIX locale name of the environment, as the C library would pick it for messages.
std::string EnvironmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value)
      return value;
  }
  return {};
}

// "sv_SE.UTF-8@euro" -> "sv_SE"; no locale, "C" and "POSIX" -> "en_US"; then ICU's spelling.
std::string IcuLocaleName(std::string posix) {
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix.empty() || posix == "C" || posix == "POSIX")
    return "en_US";
  char canonical[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_canonicalize(posix.c_str(), canonical, sizeof canonical, &status);
  if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof canonical))
    return posix;
  return canonical;
}

std::u16string NumberSymbol(const UNumberFormat* format, UNumberFormatSymbol symbol,
                            const std::u16string& fallback) {
  if (!format)
    return fallback;
  UChar buffer[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = unum_getSymbol(format, symbol, buffer, 16, &status);
  if (U_FAILURE(status) || length <= 0 || length > 16)
    return fallback;
  return std::u16string(buffer, buffer + length);
}

std::shared_ptr<const TLocaleState> BuildState() {
  auto state = std::make_shared<TLocaleState>();
  state->Name = IcuLocaleName(EnvironmentLocale());
  const std::uint32_t lcid = uloc_getLCID(state->Name.c_str());
  state->Lcid = lcid != 0 ? lcid : EnglishUnitedStates;

  UErrorCode status = U_ZERO_ERROR;
  state->Collator = ucol_open(state->Name.c_str(), &status);
  if (U_FAILURE(status)) {
    if (state->Collator)
      ucol_close(state->Collator);
    state->Collator = nullptr;
  }

  status = U_ZERO_ERROR;
  UNumberFormat* format =
      unum_open(UNUM_DECIMAL, nullptr, 0, state->Name.c_str(), nullptr, &status);
  if (U_FAILURE(status)) {
    if (format)
      unum_close(format);
    format = nullptr;
  }
  state->Decimal = NumberSymbol(format, UNUM_DECIMAL_SEPARATOR_SYMBOL, u".");
  state->Thousand = NumberSymbol(format, UNUM_GROUPING_SEPARATOR_SYMBOL, u",");
  if (format)
    unum_close(format);
  return state;
}

std::mutex StateLock;
std::shared_ptr<const TLocaleState> CurrentState;

// The locale as recorded at first use (or at the last reload).
std::shared_ptr<const TLocaleState> State() {
  std::lock_guard<std::mutex> lock(StateLock);
  if (!CurrentState)
    CurrentState = BuildState();
  return CurrentState;
}

} // namespace

std::uint32_t SysLocale() {
  return State()->Lcid;
}

void ReloadLocale() {
  auto state = BuildState();
  std::lock_guard<std::mutex> lock(StateLock);
  CurrentState = std::move(state);
}

std::string LocaleName() {
  return State()->Name;
}

int CompareStrings(const std::u16string& a, const std::u16string& b) {
  const auto state = State();
  if (!state->Collator)
    return 0;
  switch (ucol_strcoll(state->Collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                       static_cast<int32_t>(b.size()))) {
  case UCOL_LESS:
    return 1;
  case UCOL_EQUAL:
    return 2;
  case UCOL_GREATER:
    return 3;
  }
  return 0;
}

std::string CollationKey(const std::u16string& text) {
  const auto state = State();
  if (!state->Collator)
    return {};
  const auto length = static_cast<int32_t>(text.size());
  // A key takes a few bytes per character; the first guess is usually enough.
  std::vector<uint8_t> key(text.size() * 4 + 16);
  int32_t needed = ucol_getSortKey(state->Collator, text.data(), length, key.data(),
                                   static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(needed));
    needed = ucol_getSortKey(state->Collator, text.data(), length, key.data(), needed);
  }
  if (needed <= 0)
    return {};
  // The key ends in a zero byte that no other position holds; leaving it out keeps the order.
  return std::string(key.begin(), key.begin() + (needed - 1));
}

std::u16string DecimalSeparator() {
  return State()->Decimal;
}

std::u16string ThousandSeparator() {
  return State()->Thousand;
}

std::u16string UpperCase(std::u16string text) {
  for (char16_t& unit : text) {
    const UChar32 upper = u_toupper(unit);
    // A mapping that would need two code units keeps the original unit: the length never changes.
    if (upper <= 0xFFFF)
      unit = static_cast<char16_t>(upper);
  }
  return text;
}

} // namespace quintaro
