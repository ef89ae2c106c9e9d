#include <string>

#include "platform/win32_system.h"
#include "run/run.h"

// Windows hands a program its command line as one text; the tool takes the text after the
// program name as it stands, instead of the words the C runtime would split it into.
int main() {
  quorvel::Win32System system;
  const std::string arguments = quorvel::Win32System::commandLineArguments();
  const char* const words[] = {arguments.c_str()};
  return quorvel::runQuorvel(system, 1, words);
}
