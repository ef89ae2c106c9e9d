#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run_harness.h"

namespace quorvel::testing {
namespace {

struct SplitCase {
  std::string commandLine;
  std::string targetGroup;
  std::string optionWord;
  bool usage;
  bool tagJump;
};

// Only a space separates words; the first word is the group, the second the option, a third
// and everything after it is ignored; each word keeps at most 50 characters.
TEST(CommandLineTest, SplitsWordsAndRecognisesUsageAndTagJump) {
  const std::string sixty = std::string(50, 'G') + "0123456789";
  const std::string longText = std::string(128, 'W');
  const std::vector<SplitCase> cases = {
      {"", "", "", true, false},
      {"/?", "/?", "", true, false},
      {"/? /T", "/?", "/T", true, true},  // never examined on the usage path
      {"/?X", "/?X", "", false, false},
      {"--help", "--help", "", true, false},
      {"-h /T", "-h", "/T", true, true},
      {"--helpx", "--helpx", "", false, false},
      {"--HELP", "--HELP", "", false, false},
      {"-H", "-H", "", false, false},
      {"--version", "--version", "", false, false},
      {"/T PROG.CBL", "/T", "PROG.CBL", false, false},
      {"*.CBL /t", "*.CBL", "/t", false, true},
      {"*.CBL /T", "*.CBL", "/T", false, true},
      {"*.CBL /TX", "*.CBL", "/TX", false, false},
      {"*.CBL -T", "*.CBL", "-T", false, false},
      {"*.CBL X /T", "*.CBL", "X", false, false},
      {"*.CBL /T extra", "*.CBL", "/T", false, true},
      {"*.CBL     /T", "*.CBL", "/T", false, true},
      {"*.CBL\t/T", "*.CBL\t/T", "", false, false},
      {"*.cbl /T", "*.cbl", "/T", false, true},
      {sixty + " /T", sixty.substr(0, 50), "/T", false, true},
      {"*.CBL " + sixty, "*.CBL", sixty.substr(0, 50), false, false},
      {longText, longText.substr(0, 50), "", false, false},
  };
  for (const SplitCase& row : cases) {
    SCOPED_TRACE("command line \"" + row.commandLine + "\"");
    const CommandWords words = splitCommandLine(CommandLineText(row.commandLine));
    EXPECT_EQ(words.targetGroup.trimmed(), row.targetGroup);
    EXPECT_EQ(words.optionWord.trimmed(), row.optionWord);
    EXPECT_EQ(asksForUsage(words.targetGroup), row.usage);
    EXPECT_EQ(isTagJumpOption(words.optionWord), row.tagJump);
  }
}

TEST(CommandLineTest, RecognisesOnlyTheExactVersionWord) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"--version", true},   {"--version /T", true}, {"--Version", false},
      {"--version2", false}, {"-version", false},    {"-v", false},
      {"", false},           {"--help", false},      {"X --version", false}};
  for (const auto& [commandLine, version] : cases) {
    SCOPED_TRACE("command line \"" + commandLine + "\"");
    EXPECT_EQ(asksForVersion(splitCommandLine(CommandLineText(commandLine)).targetGroup), version);
  }
}

std::size_t lineCount(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++count;
  }
  return count;
}

struct ToolCase {
  std::vector<std::string> arguments;
  int exitStatus;
  std::size_t reportLines;  // 0: no report written
};

// Through the whole tool: the arguments are joined with single spaces and cut to 128
// characters before the words are split. A report of one program without calls has 10
// lines, and 111 with the tag-jump records.
TEST(CommandLineTest, ToolTakesGroupAndOptionFromJoinedArguments) {
  const std::vector<ToolCase> cases = {
      {{"/?X"}, 1, 0},
      {{"/T", "PROG.CBL"}, 1, 0},
      {{"P.CBL", "/t"}, 0, 111},
      {{"P.CBL", "/T"}, 0, 111},
      {{"P.CBL", "/TX"}, 0, 10},
      {{"P.CBL", "-T"}, 0, 10},
      {{"P.CBL", "X", "/T"}, 0, 10},
      {{"P.CBL", "/T", "extra"}, 0, 111},
      {{"P.CBL /T"}, 0, 111},         // an argument with a space splits into words
      {{"P.CBL", "", "/T"}, 0, 111},  // an empty argument adds one more space
      {{"P.CBL\t/T"}, 1, 0},          // a tab joins the two into one group
      {{"  P.CBL", "/T"}, 0, 111},    // leading spaces are removed
      {{"P.CBL", std::string(119, ' '), "/T"}, 0, 111},  // "/T" ends at position 128
      {{"P.CBL", std::string(120, ' '), "/T"}, 0, 10},   // cut to "/" at position 128
  };
  for (const ToolCase& row : cases) {
    std::string shown;
    for (const std::string& argument : row.arguments) shown += "[" + argument + "]";
    SCOPED_TRACE("arguments " + shown);
    FakeSystem system;
    system.addFile("P.CBL", "");
    const RunResult result = runTool(system, row.arguments);
    EXPECT_EQ(result.exitStatus, row.exitStatus);
    EXPECT_EQ(result.console.find("Command format"), std::string::npos) << "no usage text";
    if (row.reportLines == 0) {
      EXPECT_EQ(result.console, bannerText() + ">>>>> Tirget File not Found\r\n");
      EXPECT_EQ(system.paths(), std::vector<std::string>{"P.CBL"});
    } else {
      EXPECT_EQ(lineCount(system.contents("P.XRF")), row.reportLines);
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
