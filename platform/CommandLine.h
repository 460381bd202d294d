// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as the program reads it: ParamStr(0) is the executable's full path.
#pragma once
#include <string>
#include <vector>

namespace quintaro {

void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(std::vector<std::u16string> arguments); // arguments after the program name
int ParamCount();
std::u16string ParamStr(int index); // 0: the running executable (/proc/self/exe)

} // namespace quintaro
