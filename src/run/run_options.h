#ifndef QUORVEL_RUN_RUN_OPTIONS_H
#define QUORVEL_RUN_RUN_OPTIONS_H

#include "platform/fixed_text.h"

namespace quorvel {

using TargetGroup = Text<50>;
using OutputFileName = Text<32>;

// What the command line asks for; filled once in the command-line phase, then only read.
struct RunOptions {
  TargetGroup targetGroup;
  bool tagJump = false;
  bool usageShown = false;
  bool versionShown = false;  // the banner was the whole answer
  OutputFileName outputFileName;
  // False when the 32 positions of the name cut its ".XRF": such a name is never created.
  bool outputExtensionComplete = false;
};

}  // namespace quorvel

#endif  // QUORVEL_RUN_RUN_OPTIONS_H
