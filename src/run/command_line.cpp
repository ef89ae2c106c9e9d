#include "run/command_line.h"

#include "run/messages.h"

namespace quorvel {

CommandWords splitCommandLine(const CommandLineText& commandLine) {
  CommandWords words;
  const std::size_t length = commandLine.size();
  std::size_t position = 0;
  for (int count = 1; position < length && count <= 3; ++count) {
    const std::size_t start = position;
    while (position < length && commandLine[position] != ' ') ++position;
    const std::string_view word = commandLine.view().substr(start, position - start);
    while (position < length && commandLine[position] == ' ') ++position;
    if (count == 1) words.targetGroup.assign(word);
    if (count == 2) words.optionWord.assign(word);
  }
  return words;
}

bool asksForUsage(const TargetGroup& targetGroup) {
  return targetGroup.isBlank() || targetGroup == std::string_view("/?") ||
         targetGroup == std::string_view("--help") || targetGroup == std::string_view("-h");
}

bool asksForVersion(const TargetGroup& targetGroup) {
  return targetGroup == std::string_view("--version");
}

bool isTagJumpOption(const OptionWord& optionWord) {
  return optionWord == std::string_view("/T") || optionWord == std::string_view("/t");
}

void showUsage(Console& console) {
  for (const std::string_view line : messages::kUsageLines) console.displayLine(line);
}

}  // namespace quorvel
