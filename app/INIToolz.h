// The settings file beside the executable: one value read or written per call.
#pragma once
#include <string>

namespace quintaro {

// The executable's path with its extension replaced by ".INI" (appended when it has none).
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
