// SPDX-License-Identifier: GPL-3.0-or-later
// A photo file's bytes, read at any offset: from an open file or from memory.
#pragma once
#include "platform/Failure.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace quintaro {

class TByteSource {
public:
  // The bytes of memory (not copied: they must outlive the source).
  TByteSource(const std::uint8_t* data, std::size_t size) : FData(data), FSize(data ? size : 0) {}
  // Opens a file through the platform's non-blocking open, so that a FIFO or a device fails as
  // a file that cannot be read. Failure, when given, says why it did not open.
  TByteSource(const std::u16string& fileName, TFailure* failure);
  ~TByteSource();
  TByteSource(const TByteSource&) = delete;
  TByteSource& operator=(const TByteSource&) = delete;

  bool IsOpen() const { return FFd >= 0 || FData; }
  std::uint64_t Size() const { return FSize; }
  // The bytes of memory, or nullptr for a file.
  const std::uint8_t* Data() const { return FData; }
  // Reads Size bytes at Offset; false when they are not all there (or the system fails).
  bool Read(std::uint64_t offset, void* out, std::size_t size) const;

private:
  int FFd = -1;
  const std::uint8_t* FData = nullptr;
  std::uint64_t FSize = 0;
};

} // namespace quintaro
