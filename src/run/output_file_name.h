#ifndef QUORVEL_RUN_OUTPUT_FILE_NAME_H
#define QUORVEL_RUN_OUTPUT_FILE_NAME_H

#include "platform/console.h"
#include "run/run_options.h"

namespace quorvel {

struct DerivedOutputName {
  OutputFileName name;
  bool extensionComplete = false;  // all of ".XRF" fitted into the 32 positions
};

// The report's name: the group's drive and directory, its stem (or today's yymmdd when the
// file-name part begins with "*") and ".XRF", composed in 32 positions. ":", "\" and "/"
// end the directory part. The date is read only when the stem is missing.
DerivedOutputName deriveOutputFileName(const TargetGroup& targetGroup, Console& console);

}  // namespace quorvel

#endif  // QUORVEL_RUN_OUTPUT_FILE_NAME_H
