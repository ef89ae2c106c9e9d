#ifndef QUORVEL_RUN_COMMAND_LINE_H
#define QUORVEL_RUN_COMMAND_LINE_H

#include "platform/console.h"
#include "run/run_options.h"

namespace quorvel {

using OptionWord = Text<50>;

struct CommandWords {
  TargetGroup targetGroup;  // the first word
  OptionWord optionWord;    // the second word
};

// Splits the argument text at spaces (only spaces: a tab belongs to the word). Keeps the
// first two words, each cut to 50 characters; the third ends the splitting.
CommandWords splitCommandLine(const CommandLineText& commandLine);

// True for a group of "/?", "--help", "-h" or of spaces only.
bool asksForUsage(const TargetGroup& targetGroup);

// True for a group of exactly "--version": the banner alone answers it.
bool asksForVersion(const TargetGroup& targetGroup);

// True for a second word of exactly "/T" or "/t".
bool isTagJumpOption(const OptionWord& optionWord);

void showUsage(Console& console);

}  // namespace quorvel

#endif  // QUORVEL_RUN_COMMAND_LINE_H
