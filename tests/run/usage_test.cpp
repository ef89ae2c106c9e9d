#include <gtest/gtest.h>

#include "run_harness.h"

namespace quorvel::testing {
namespace {

// No group, "/?" and "/?" with more words all show the banner and the usage text, exit 0,
// and touch no file.
TEST(UsageTest, ShowsBannerAndUsageAndExitsZero) {
  const std::string expected = readTestFile("run/golden/usage.txt");
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"/?"}, {"/?", "/T"}, {"   "}, {"", ""}};
  for (const auto& arguments : commandLines) {
    FakeSystem system;
    system.addFile("AA.CBL", "");
    const RunResult result = runTool(system, arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, expected);
    EXPECT_EQ(system.paths(), std::vector<std::string>{"AA.CBL"});
  }
}

}  // namespace
}  // namespace quorvel::testing
