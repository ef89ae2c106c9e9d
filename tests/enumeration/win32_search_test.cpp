#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enumeration/wildcard.h"
#include "expected_output.h"
#include "platform/win32_system.h"
#include "run/run.h"
#include "run_harness.h"
#include "win32_scratch_directory.h"

namespace quorvel::testing {
namespace {

// The whole tool on the real Windows file system, run from inside a scratch directory.
class Win32SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t previous[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    previous_ = previous;
    ASSERT_TRUE(::SetCurrentDirectoryW(scratch_.path().c_str()));
  }
  void TearDown() override { ::SetCurrentDirectoryW(previous_.c_str()); }

  // Runs the tool with the argument text `arguments` and its standard output in a file (the
  // C runtime's capture would read it back in text mode, without the CRs); returns the exit
  // status and fills `console` with the bytes written.
  int run(const std::string& arguments, std::string& console) const {
    const HANDLE file =
        ::CreateFileW(output_.at("console.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, file);
    int status = 0;
    {
      Win32System system;
      const char* words[] = {arguments.c_str()};
      status = runQuorvel(system, 1, words);
    }
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
    ::CloseHandle(file);
    console = output_.readFile("console.txt");
    return status;
  }

  // The console lines between the banner and the closing line, sorted: each directory gives
  // its own order.
  static std::vector<std::string> progressLines(const std::string& console) {
    std::vector<std::string> lines = linesOf(console);
    if (lines.size() < 4) return {};
    std::vector<std::string> progress(lines.begin() + 3, lines.end() - 1);
    std::sort(progress.begin(), progress.end());
    return progress;
  }

  static std::string trimmedProgress(const std::string& name) {
    std::string line = progressLine(name);
    return line.substr(0, line.size() - 2);
  }

  Win32ScratchDirectory scratch_;
  Win32ScratchDirectory output_;
  std::wstring previous_;
};

// Only regular files that are neither hidden nor system files are sources.
TEST_F(Win32SearchTest, HiddenAndSystemFilesAndDirectoriesArePassedOver) {
  scratch_.writeFile("A.CBL", sourceCalling("SUBA"));
  ASSERT_TRUE(std::filesystem::create_directory(scratch_.at("DIR.CBL")));
  scratch_.writeFile(".DOT.CBL", sourceCalling("DOT"));
  scratch_.writeFile("HIDDEN.CBL", sourceCalling("HIDDEN"));
  scratch_.writeFile("SYSTEM.CBL", sourceCalling("SYSTEM"));
  if (!scratch_.setAttributes("HIDDEN.CBL", FILE_ATTRIBUTE_HIDDEN) ||
      !scratch_.setAttributes("SYSTEM.CBL", FILE_ATTRIBUTE_SYSTEM)) {
    GTEST_SKIP() << "the file system keeps no hidden or system attribute";
  }
  std::string console;
  EXPECT_EQ(run("*.CBL", console), 0);
  const std::string expected = bannerText() + progressLine("A.CBL") + ">>>>> Output File Name :";
  EXPECT_EQ(console.substr(0, expected.size()), expected);
}

// A name with a letter beyond ASCII is found, opened and reported, as the same UTF-8 bytes
// a POSIX system gives.
TEST_F(Win32SearchTest, ANameBeyondAsciiIsFoundOpenedAndReported) {
  const std::string cafe = "CAF\xc3\x89.CBL";  // CAFÉ.CBL
  scratch_.writeFile("A.CBL", sourceCalling("SUBA"));
  scratch_.writeFile(cafe, sourceCalling("SUBE"));
  std::string console;
  EXPECT_EQ(run("*.CBL /T", console), 0);
  EXPECT_EQ(console.rfind(bannerText(), 0), 0u) << console;
  EXPECT_EQ(progressLines(console),
            (std::vector<std::string>{trimmedProgress("A.CBL"), trimmedProgress(cafe)}));
  const std::vector<std::string> lines = linesOf(console);
  ASSERT_FALSE(lines.empty());
  const std::string closing = lines.back();
  const std::string prefix = ">>>>> Output File Name :";
  ASSERT_EQ(closing.rfind(prefix, 0), 0u) << closing;
  const std::string report = scratch_.readFile(closing.substr(prefix.size()));
  EXPECT_NE(report.find("\r\nA       ,1,\r\nCAF\xc3\x89   , ,1\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\n" + cafe + "      ,     ,00002\r\n"), std::string::npos) << report;
}

// Letters beyond ASCII match either case, as the file system compares names: "*é*" finds
// CAFÉ.CBL and ÉTÉ.CBL, as dir would.
TEST_F(Win32SearchTest, LettersBeyondAsciiMatchEitherCase) {
  scratch_.writeFile("CAF\xc3\x89.CBL", sourceCalling("SUBA"));        // CAFÉ.CBL
  scratch_.writeFile("\xc3\x89T\xc3\x89.CBL", sourceCalling("SUBB"));  // ÉTÉ.CBL
  scratch_.writeFile("CAFE.CBL", sourceCalling("SUBC"));
  std::string console;
  EXPECT_EQ(run("*\xc3\xa9*", console), 0);  // *é*
  EXPECT_EQ(progressLines(console),
            (std::vector<std::string>{trimmedProgress("CAF\xc3\x89.CBL"),
                                      trimmedProgress("\xc3\x89T\xc3\x89.CBL")}));
}

TEST(Win32LetterCaseTest, LettersMatchAsTheFileSystemComparesThem) {
  struct Case {
    char32_t a;
    char32_t b;
    bool same;
  };
  const std::vector<Case> cases = {
      {U'a', U'A', true},           {U'\u00e9', U'\u00c9', true},  // é É
      {U'\u03c9', U'\u03a9', true},                                // ω Ω
      {U'\u0436', U'\u0416', true},                                // ж Ж
      {U'e', U'\u00e9', false},     {U'[', U'{', false},
      {0xDCE9, U'\u00e9', false},  // a byte that is no part of a UTF-8 character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameLetterAsFileSystem(c.a, c.b), c.same) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(sameLetterAsFileSystem(c.b, c.a), c.same) << std::hex << c.b << " " << c.a;
  }
  EXPECT_TRUE(matchesWildcard("*\xc3\xa9*", "CAF\xc3\x89.CBL", sameLetterAsFileSystem));
  EXPECT_FALSE(matchesWildcard("*\xc3\xa9*", "CAF\xc3\x89.CBL"));  // the POSIX rule
}

// "C:" is a drive: a group "X:*.CBL" searches the current directory of drive X.
TEST_F(Win32SearchTest, ADrivePrefixIsTheDrivesCurrentDirectory) {
  scratch_.writeFile("A.CBL", sourceCalling("SUBA"));
  const std::string drive = ScratchDirectory::toUtf8(scratch_.path()).substr(0, 2);
  ASSERT_EQ(drive[1], ':');
  std::string console;
  EXPECT_EQ(run(drive + "A*.CBL", console), 0);
  EXPECT_EQ(console, bannerText() + progressLine("A.CBL") + closingLine(drive + "A.XRF"));
  EXPECT_EQ(scratch_.readFile("A.XRF").rfind(drive + "A.XRF,", 0), 0u);
}

TEST_F(Win32SearchTest, AMissingGroupEndsTheRunAsOnPosix) {
  std::string console;
  EXPECT_EQ(run("nodir\\*.CBL", console), 1);
  EXPECT_EQ(console, bannerText() + ">>>>> Tirget File not Found\r\n");
  EXPECT_TRUE(scratch_.names().empty());
}

}  // namespace
}  // namespace quorvel::testing
