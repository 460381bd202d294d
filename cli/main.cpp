// Entry point of quintaro-batch.
#include "cli/BatchCommand.h"
#include "platform/CommandLine.h"
#include <clocale>
#include <csignal>

int main(int argc, char** argv) {
  // A write past the file-size limit (a quota, ulimit -f) must fail that one file with EFBIG, not
  // end the whole run by SIGXFSZ and leave its temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  quintaro::SetCommandLine(argc, argv);
  std::vector<std::u16string> arguments;
  for (int i = 1; i <= quintaro::ParamCount(); ++i)
    arguments.push_back(quintaro::ParamStr(i));
  return quintaro::RunBatchCommand(arguments);
}
