// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into quintaro-batch by the kill test to watch the renames of its temporary files:
// with QUINTARO_KILL_AFTER_RENAME set, SIGKILL right after the first one succeeds, the moment a
// run is most likely to leave a photo under two names; with QUINTARO_CHECK_FSYNC set, the run
// fails (exit status 99) when a temporary file is renamed without an fsync since the last one,
// so that a power failure could leave a photo's name over data never written to the disk; with
// QUINTARO_TERM_WHILE_WRITING set, SIGTERM right after the first write into a temporary file,
// while it is open and partly written; with QUINTARO_REFUSE_TIMES set, every futimens and
// utimensat fails with EPERM, as on a file system that keeps no times of its own.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> Syncs{0}, Renames{0};
std::atomic<bool> Terminated{false};

template <class T> T Next(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  ++Syncs;
  return next(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  ++Syncs;
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  const bool temporary = std::strstr(from, ".quintaro-partial-") != nullptr;
  if (temporary && std::getenv("QUINTARO_CHECK_FSYNC") != nullptr && Syncs <= Renames) {
    std::fprintf(stderr, "%s renamed without fsync\n", from);
    _exit(99);
  }
  const int result = next(from, to);
  if (result == 0 && temporary) {
    ++Renames;
    if (std::getenv("QUINTARO_KILL_AFTER_RENAME") != nullptr)
      std::raise(SIGKILL);
  }
  return result;
}

// Every write of the conversion's encoders goes through fwrite: the JPEG encoder's from
// libjpeg, the BMP writer's from the program.
extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static const auto next = Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  const size_t written = next(data, size, count, stream);
  if (std::getenv("QUINTARO_TERM_WHILE_WRITING") != nullptr && !Terminated) {
    char link[64], name[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
    const ssize_t length = readlink(link, name, sizeof name - 1);
    if (length > 0) {
      name[length] = '\0';
      if (std::strstr(name, ".quintaro-partial-") != nullptr && !Terminated.exchange(true))
        std::raise(SIGTERM);
    }
  }
  return written;
}

extern "C" int futimens(int fd, const struct timespec times[2]) {
  static const auto next = Next<int (*)(int, const struct timespec*)>("futimens");
  if (std::getenv("QUINTARO_REFUSE_TIMES") != nullptr) {
    errno = EPERM;
    return -1;
  }
  return next(fd, times);
}

extern "C" int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
  static const auto next =
      Next<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
  if (std::getenv("QUINTARO_REFUSE_TIMES") != nullptr) {
    errno = EPERM;
    return -1;
  }
  return next(dirfd, path, times, flags);
}
