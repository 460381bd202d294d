// Entry point of quintaro-batch.
#include <clocale>
#include "cli/BatchCommand.h"
#include "platform/CommandLine.h"

int main(int argc, char** argv) {
  quintaro::SetCommandLine(argc, argv);
  std::vector<std::u16string> arguments;
  for (int i = 1; i <= quintaro::ParamCount(); ++i) arguments.push_back(quintaro::ParamStr(i));
  return quintaro::RunBatchCommand(arguments);
}
