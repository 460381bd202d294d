// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file, beside the executable or in the user's configuration directory: where it is,
// and one value read or written per call.
#pragma once
#include <string>

namespace quintaro {

// Where the settings file of the program at ExeName is. Beside it (its path with the extension
// replaced by ".INI", appended when it has none) when that file exists or the user may write in
// its directory, so that a copy unpacked in a home folder keeps its settings with it. Otherwise,
// as for an installed program, $XDG_CONFIG_HOME/quintaro/quintaro.INI; ~/.config stands in for
// XDG_CONFIG_HOME when it is unset, empty or not absolute. A directory below /usr counts as not
// writable, as the file system hierarchy has it, even for root. With neither variable set, beside
// the executable.
std::u16string SettingsFileFor(const std::u16string& exeName);
// The settings file of the running program. Reading and writing ask anew at every call, so both
// follow the same rule; writing creates the configuration directory when needed.
std::u16string SettingsFileName();

// Every routine opens the settings file, reads or writes one value of it, and closes it again.
// Reading gives Default when the file, the section or the key is missing or cannot be read;
// writing gives up silently when the file cannot be written.
std::u16string ReadINIString(const std::u16string& section, const std::u16string& key,
                             const std::u16string& defaultValue);
// The value taken as a whole as an integer: leading blanks, a sign, then decimal digits, or
// hexadecimal ones behind "0x", "0X", "$", "x" or "X". Yes when it is not 0; Default when the
// value is no such integer (an empty value included).
bool ReadINIBool(const std::u16string& section, const std::u16string& key, bool defaultValue);
void WriteINIString(const std::u16string& section, const std::u16string& key,
                    const std::u16string& value);
// Writes "1" for yes and "0" for no.
void WriteINIBool(const std::u16string& section, const std::u16string& key, bool value);

} // namespace quintaro
