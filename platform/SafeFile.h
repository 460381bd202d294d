// Writing a destination file without ever losing the old one: the new content goes to a
// temporary file in the same directory, which replaces the destination only when complete.
#pragma once
#include <cstdio>
#include <string>

namespace quintaro {

class TSafeFile {
public:
  // Creates the temporary file beside Dest. Check IsOpen() before writing.
  explicit TSafeFile(const std::u16string& dest);
  ~TSafeFile(); // removes the temporary file unless Commit succeeded
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  bool IsOpen() const { return Stream != nullptr; }
  std::FILE* File() { return Stream; }
  // Flushes and closes the temporary file and renames it over the destination. When another
  // file of the destination directory has the destination's name in other capitals (and no
  // file has it exactly), that file is the one replaced. False (and nothing changed) on failure.
  bool Commit();
  const std::string& TemporaryName() const { return TempName; }

  // The mark in every temporary name; listing masks ending in an extension never match it.
  static constexpr const char* Marker = ".quintaro-partial-";

private:
  std::string DestName;
  std::string TempName;
  std::FILE* Stream = nullptr;
  bool Committed = false;
};

} // namespace quintaro
