// Preloaded into quintaro-batch by the kill test: SIGKILL right after the first rename of a
// temporary file succeeds, the moment a run is most likely to leave a photo under two names.
// Active only while QUINTARO_KILL_AFTER_RENAME is set.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

extern "C" int rename(const char* from, const char* to) noexcept {
  using TRename = int (*)(const char*, const char*);
  static const auto next = reinterpret_cast<TRename>(dlsym(RTLD_NEXT, "rename"));
  const int result = next(from, to);
  if (result == 0 && std::getenv("QUINTARO_KILL_AFTER_RENAME") != nullptr &&
      std::strstr(from, ".quintaro-partial-") != nullptr)
    std::raise(SIGKILL);
  return result;
}
