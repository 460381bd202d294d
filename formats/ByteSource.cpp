// SPDX-License-Identifier: GPL-3.0-or-later
// A photo file's bytes through pread or from memory.
#include "formats/ByteSource.h"
#include "platform/Files.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quintaro {

// On any failure FFd stays -1 and FSize 0, so IsOpen reports false and the destructor closes
// nothing; the reason from OpenForReading is passed on unchanged.
TByteSource::TByteSource(const std::u16string& fileName, TFailure* failure) {
  TFailure opening;
  FFd = OpenForReading(fileName, &opening);
  if (FFd < 0) {
    SetFailure(failure, opening.Kind, opening.Detail);
    return;
  }
  struct stat status {};
  // The size from fstat is the bound Read checks every request against; if fstat fails the
  // descriptor is closed here, leaving the source unopened.
  if (fstat(FFd, &status) != 0) {
    SetFailure(failure, TFailureKind::CannotRead, std::strerror(errno));
    close(FFd);
    FFd = -1;
    return;
  }
  FSize = static_cast<std::uint64_t>(status.st_size);
}

TByteSource::~TByteSource() {
  if (FFd >= 0)
    close(FFd);
}

bool TByteSource::Read(std::uint64_t offset, void* out, std::size_t size) const {
  // Written as a subtraction so it cannot overflow: with FSize 100, offset 90 and size 20, 20 > 10
  // fails before anything is read.
  if (offset > FSize || size > FSize - offset)
    return false;
  if (FData) {
    if (size > 0)
      std::memcpy(out, FData + offset, size);
    return true;
  }
  auto* to = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    // Each pread asks for at most 1 GiB. A short read advances pointer, count and offset, EINTR
    // retries, and a zero return (the file ended early) fails.
    const std::size_t chunk = std::min<std::size_t>(size, 1 << 30);
    const ssize_t got = pread(FFd, to, chunk, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    to += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

} // namespace quintaro
