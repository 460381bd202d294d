// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as the program reads it: the arguments given at start and the executable's path.
#include "platform/CommandLine.h"
#include "platform/Text.h"
#include <mutex>
#include <unistd.h>

namespace quintaro {

namespace {

std::mutex ArgumentsLock;
std::vector<std::u16string> Arguments; // after the program name

std::u16string ExecutablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return {};
    // readlink truncates silently: a full buffer may hold only part of the path.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return FromUtf8(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.push_back(FromUtf8(argv[i] ? argv[i] : ""));
  SetCommandLine(std::move(arguments));
}

void SetCommandLine(std::vector<std::u16string> arguments) {
  std::lock_guard<std::mutex> lock(ArgumentsLock);
  Arguments = std::move(arguments);
}

int ParamCount() {
  std::lock_guard<std::mutex> lock(ArgumentsLock);
  return static_cast<int>(Arguments.size());
}

std::u16string ParamStr(int index) {
  if (index == 0)
    return ExecutablePath();
  std::lock_guard<std::mutex> lock(ArgumentsLock);
  if (index < 0 || static_cast<std::size_t>(index) > Arguments.size())
    return {};
  return Arguments[static_cast<std::size_t>(index) - 1];
}

} // namespace quintaro
