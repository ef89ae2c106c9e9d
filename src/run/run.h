#ifndef QUORVEL_RUN_RUN_H
#define QUORVEL_RUN_RUN_H

#include <cstdint>

#include "platform/system.h"

namespace quorvel {

// How a run ends, as its exit status.
enum ExitStatus : std::int32_t {
  kExitSuccess = 0,           // usage shown, or a complete report written
  kExitTargetNotFound = 1,    // the group matched nothing, or the search failed
  kExitReportIncomplete = 2,  // written, but a file or a table failed the analysis
  kExitReportNotWritten = 3,  // the report could not be written
};

// One run of the tool: banner, command line, per-file loop, ordering, report, closing line.
// `arguments` are the words after the command name. Returns the process exit status.
int runQuorvel(System& system, int argumentCount, const char* const* arguments);

}  // namespace quorvel

#endif  // QUORVEL_RUN_RUN_H
