#ifndef QUORVEL_VIEW_CLI_H
#define QUORVEL_VIEW_CLI_H

#include <ostream>
#include <string>
#include <vector>

namespace quorvel::view {

enum ExitStatus : int {
  kSuccess = 0,
  kNameNotFound = 1,  // the NAME of callers or callees is in no report
  kBadInput = 2,      // a usage error, a file that is not a report, a failed output
};

// Runs quorvel-view with `args` (without the program name): answers go to `out`, errors and
// warnings to `err`. Returns the exit status.
int runView(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_CLI_H
