#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "expected_output.h"
#include "platform/posix_system.h"
#include "run/run.h"
#include "run_harness.h"
#include "scratch_directory.h"

namespace quorvel::testing {
namespace {

// The real file system: entries that are not regular files sit beside the sources, a FIFO
// among them; the run must pass over them without blocking.
class PosixSearchTest : public ::testing::Test, protected ScratchDirectory {
 protected:
  void SetUp() override {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    previous_ = previous;
    ASSERT_EQ(chdir(path().c_str()), 0);
  }
  void TearDown() override {
    if (!previous_.empty()) {
      EXPECT_EQ(chdir(previous_.c_str()), 0);
    }
  }

  // Runs the tool on "*.CBL" in the scratch directory, with the real system.
  static int runOnCbl(std::string& console) {
    PosixSystem system;
    const char* arguments[] = {"*.CBL"};
    ::testing::internal::CaptureStdout();
    const int status = runQuorvel(system, 1, arguments);
    console = ::testing::internal::GetCapturedStdout();
    return status;
  }

  std::string previous_;
};

TEST_F(PosixSearchTest, OnlyTheRegularSourcesAreProcessed) {
  writeFile("A.CBL", sourceCalling("SUBA"));
  ASSERT_EQ(mkdir("DIR.CBL", 0755), 0);
  ASSERT_EQ(mkfifo("PIPE.CBL", 0644), 0);
  writeFile(".HIDDEN.CBL", sourceCalling("HIDDEN"));
  std::filesystem::create_symlink("NOWHERE.CBL", "DEAD.CBL");
  std::filesystem::create_symlink("PIPE.CBL", "LPIPE.CBL");
  std::filesystem::create_symlink("DIR.CBL", "LDIR.CBL");
  writeFile("B.CBL", sourceCalling("SUBB"));

  std::string console;
  EXPECT_EQ(runOnCbl(console), 0);

  // Directory order on a real file system is the system's own: accept either.
  const std::string a = progressLine("A.CBL");
  const std::string b = progressLine("B.CBL");
  const std::string banner = bannerText();
  ASSERT_EQ(console.compare(0, banner.size(), banner), 0) << console;
  const std::string progress = console.substr(banner.size(), a.size() + b.size());
  EXPECT_TRUE(progress == a + b || progress == b + a) << console;
  const std::string closing = console.substr(banner.size() + a.size() + b.size());
  ASSERT_EQ(closing.rfind(">>>>> Output File Name :", 0), 0u) << console;
  const std::string outputName =
      closing.substr(std::string(">>>>> Output File Name :").size(),
                     closing.size() - std::string(">>>>> Output File Name :").size() - 2);
  ASSERT_EQ(outputName.size(), 10u);
  std::ifstream report(outputName, std::ios::binary);
  ASSERT_TRUE(report.good()) << outputName;
  std::string header;
  std::getline(report, header);
  EXPECT_EQ(header.rfind(outputName + ",", 0), 0u) << header;
  EXPECT_EQ(header.substr(header.size() - 9), ",002,002\r") << header;
}

// A link to a regular file under another name is read as a source; the directory's own entry
// type says only "link", so its target must be looked up.
TEST_F(PosixSearchTest, ALinkToARegularFileIsASource) {
  writeFile("REAL.TXT", sourceCalling("SUBL"));
  std::filesystem::create_symlink("REAL.TXT", "LINK.CBL");

  std::string console;
  EXPECT_EQ(runOnCbl(console), 0);
  const std::string banner = bannerText();
  ASSERT_EQ(console.compare(0, banner.size(), banner), 0) << console;
  EXPECT_EQ(console.substr(banner.size(), progressLine("LINK.CBL").size()),
            progressLine("LINK.CBL"))
      << console;
}

}  // namespace
}  // namespace quorvel::testing
