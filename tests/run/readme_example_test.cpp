#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_output.h"
#include "run_harness.h"

namespace quorvel::testing {
namespace {

// The fenced code blocks between two lines of the report's documentation, each as its lines.
std::vector<std::vector<std::string>> readmeBlocks(const std::string& begin,
                                                   const std::string& end) {
  const std::string readme = readTestFile("../doc/quorvel.md");
  const std::size_t from = readme.find(begin);
  const std::size_t to = readme.find(end);
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  std::vector<std::vector<std::string>> blocks;
  bool inBlock = false;
  std::size_t start = from;
  while (start < to) {
    const std::size_t lineEnd = readme.find('\n', start);
    const std::string line = readme.substr(start, lineEnd - start);
    start = lineEnd + 1;
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
      if (inBlock) blocks.emplace_back();
    } else if (inBlock) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

// The sample sources, copied into the fake tree under the same names.
void addExamples(FakeSystem& system) {
  const std::string directory = std::string(QUORVEL_TEST_SOURCE_DIR) + "/../examples";
  DIR* listing = opendir(directory.c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".CBL") {
      system.addFile("examples/" + name, readTestFile("../examples/" + name));
    }
  }
  closedir(listing);
}

// The report the documentation shows for the sample application is the one the tool writes.
TEST(ReadmeExampleTest, TheReadmeShowsTheReportOfTheExamples) {
  FakeSystem system;
  system.setDate(2026, 12, 22);
  addExamples(system);
  const RunResult result = runTool(system, {"examples/PAY*.CBL", "/T"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.console.find(closingLine("examples/PAY.XRF")), std::string::npos);

  const auto blocks = readmeBlocks("<!-- example-report -->", "<!-- end-example-report -->");
  ASSERT_EQ(blocks.size(), 2u);
  std::vector<std::string> expected = blocks[0];
  expected.insert(expected.end(), 100, "");
  expected.insert(expected.end(), blocks[1].begin(), blocks[1].end());
  EXPECT_EQ(reportLines(system, "examples/PAY.XRF"), expected);
}

}  // namespace
}  // namespace quorvel::testing
