#include <gtest/gtest.h>

#include "expected_output.h"
#include "run_harness.h"

namespace quorvel::testing {
namespace {

// No group, "/?", "--help" and "-h", also with more words, all show the banner and the
// usage text, exit 0, and touch no file.
TEST(UsageTest, ShowsBannerAndUsageAndExitsZero) {
  const std::string expected = readTestFile("run/golden/usage.txt");
  const std::vector<std::vector<std::string>> commandLines = {
      {},         {"/?"}, {"/?", "/T"},     {"   "},         {"", ""},
      {"--help"}, {"-h"}, {"--help", "/T"}, {"-h", "AA.CBL"}};
  for (const auto& arguments : commandLines) {
    FakeSystem system;
    system.addFile("AA.CBL", "");
    const RunResult result = runTool(system, arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, expected);
    EXPECT_EQ(system.paths(), std::vector<std::string>{"AA.CBL"});
  }
}

// "--version" answers with the banner alone: no usage, no file read or written, exit 0.
TEST(UsageTest, VersionShowsTheBannerAlone) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"--version"}, {"--version", "/T"}, {"--version", "AA.CBL"}};
  for (const auto& arguments : commandLines) {
    SCOPED_TRACE(arguments.size());
    FakeSystem system;
    system.addFile("AA.CBL", "");
    const RunResult result = runTool(system, arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, bannerText());
    EXPECT_EQ(system.paths(), std::vector<std::string>{"AA.CBL"});
    EXPECT_EQ(system.openFiles(), 0);
  }
}

// Only the exact words are recognised; anything near them is a group like any other.
TEST(UsageTest, WordsNearTheHelpAndVersionWordsAreGroups) {
  for (const std::string group :
       {"--helpx", "--HELP", "-H", "-help", "--version2", "--Version", "-v", "/h", "-?"}) {
    SCOPED_TRACE(group);
    FakeSystem system;
    const RunResult result = runTool(system, {group});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.console, bannerText() + ">>>>> Tirget File not Found\r\n");
    EXPECT_TRUE(system.paths().empty());
  }
  // A file of that name is read as a source.
  FakeSystem system;
  system.addFile("--helpx", "");
  const RunResult result = runTool(system, {"--helpx"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.console.find(progressLine("--helpx")), std::string::npos) << result.console;
}

}  // namespace
}  // namespace quorvel::testing
