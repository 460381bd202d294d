// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of quintaro-batch.
#include "QuintaroVersion.h"
#include "cli/BatchCommand.h"
#include "platform/CommandLine.h"
#include <clocale>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
  // A write past the file-size limit (a quota, ulimit -f) must fail that one file with EFBIG, not
  // end the whole run by SIGXFSZ and leave its temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  quintaro::SetCommandLine(argc, argv);
  std::vector<std::u16string> arguments;
  for (int i = 1; i <= quintaro::ParamCount(); ++i)
    arguments.push_back(quintaro::ParamStr(i));
  // Before "--", which ends the options, --version answers alone whatever else is given.
  for (const std::u16string& argument : arguments) {
    if (argument == u"--")
      break;
    if (argument == u"--version") {
      std::printf("quintaro-batch %s\n", QUINTARO_VERSION);
      return 0;
    }
  }
  return quintaro::RunBatchCommand(arguments);
}
