// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget of one conversion: half of what the process can have.
#include "platform/Memory.h"
#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <string>
#include <sys/resource.h>

namespace quintaro {

namespace {

// Zero means no limit of our own; it is atomic so that a limit set on one thread is seen by
// conversions on others.
std::atomic<std::uint64_t> OwnLimit{0};
constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();

// "MemAvailable:" of /proc/meminfo, in bytes.
std::uint64_t AvailableMemory() {
  // A missing file or a missing "MemAvailable:" line gives Unlimited; the number is in kB, hence
  // the 1024.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t value = 0;
  std::string unit;
  while (meminfo >> key >> value) {
    // Skips the rest of the line (its unit) so the next key is read from the next line.
    std::getline(meminfo, unit);
    if (key == "MemAvailable:")
      return value * 1024;
  }
  return Unlimited;
}

std::uint64_t ReadNumber(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  // A missing file, an unreadable one and the word "max" all give Unlimited.
  if (!(in >> text) || text == "max")
    return Unlimited;
  try {
    return std::stoull(text);
  } catch (...) {
    return Unlimited;
  }
}

// What the process's control group still allows (cgroup v2 memory.max less memory.current).
std::uint64_t ControlGroupRoom() {
  std::ifstream cgroup("/proc/self/cgroup");
  std::string line;
  while (std::getline(cgroup, line)) {
    // Only the cgroup v2 line "0::<path>" counts; "0::/user.slice" gives
    // /sys/fs/cgroup/user.slice.
    if (line.rfind("0::", 0) != 0)
      continue;
    const std::string dir = "/sys/fs/cgroup" + line.substr(3);
    const std::uint64_t max = ReadNumber(dir + "/memory.max");
    if (max == Unlimited)
      return Unlimited;
    const std::uint64_t current = ReadNumber(dir + "/memory.current");
    if (current == Unlimited)
      return max;
    return max > current ? max - current : 0;
  }
  return Unlimited;
}

// The room left under the address-space limit.
std::uint64_t AddressSpaceRoom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return Unlimited;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  // statm's first field is the total size in pages, taken here as 4096 bytes each.
  const std::uint64_t used = pages * 4096;
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

} // namespace

std::uint64_t MemoryBudget() {
  // Example: 8 GiB available, no cgroup or rlimit limit, gives 4 GiB; a smaller own limit then
  // wins.
  std::uint64_t room = std::min({AvailableMemory(), ControlGroupRoom(), AddressSpaceRoom()});
  if (room != Unlimited)
    room /= 2;
  const std::uint64_t own = OwnLimit.load();
  if (own != 0)
    room = std::min(room, own);
  return room;
}

void SetMemoryBudgetLimit(std::uint64_t bytes) {
  OwnLimit.store(bytes);
}

std::uint64_t MemoryBudgetLimit() {
  return OwnLimit.load();
}

} // namespace quintaro
