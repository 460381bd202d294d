// SPDX-License-Identifier: GPL-3.0-or-later
// quintaro-batch: the batch conversion of a directory from a terminal.
#pragma once
#include <string>
#include <vector>

namespace quintaro {

// Exit statuses of quintaro-batch.
enum TBatchExit : int {
  ExitDone = 0,       // every listed file converted
  ExitNoImages = 1,   // no file matched
  ExitBadEntry = 2,   // a wrong argument, or the overwrite question not answered yes
  ExitSomeFailed = 3, // at least one file could not be converted
};

// Runs the command with the arguments that follow the program's name.
int RunBatchCommand(const std::vector<std::u16string>& arguments);

} // namespace quintaro
