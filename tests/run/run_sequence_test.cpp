#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_harness.h"

namespace quorvel::testing {
namespace {

// A run shows the banner, one progress line per file in directory order and, last of all,
// the closing line with the name as the user typed it ("\" stays "\"); the report is written
// into the group's directory.
TEST(RunSequenceTest, ClosingLineNamesReportAndEndsConsole) {
  FakeSystem system;
  system.addFile("C:/SRC/AASUB.CBL", sourceCalling("DBIO"));
  system.addFile("C:/SRC/AAMAIN.CBL", sourceCalling("SUBA"));
  system.addFile("C:/SRC/BB.CBL", sourceCalling("SUBB"));
  const RunResult result = runTool(system, {"C:\\SRC\\AA*.*"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, bannerText() + progressLine("AASUB.CBL") + progressLine("AAMAIN.CBL") +
                                ">>>>> Output File Name :C:\\SRC\\AA.XRF\r\n");
  EXPECT_TRUE(system.exists("C:/SRC/AA.XRF"));
}

// A group whose directory does not exist ends the run after the banner: no report, no
// closing line.
TEST(RunSequenceTest, MissingGroupDirectoryEndsRunWithNotFound) {
  FakeSystem system;
  system.addFile("SRC/AA1.CBL", sourceCalling("SUBA"));
  const std::vector<std::string> before = system.paths();
  const RunResult result = runTool(system, {"NOSUCH/AA*.*", "/T"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.console, bannerText() + ">>>>> Tirget File not Found\r\n");
  EXPECT_EQ(system.paths(), before);
}

struct StatusCase {
  const char* title;
  std::function<void(FakeSystem&)> arrange;
  int exitStatus;
  std::string afterBanner;  // the whole console after the banner
  std::string header;       // the new report's first line; empty: no report written
  std::string kept;         // when none was written: what AA.XRF holds afterwards
};

// Exit status: 0 for a clean run; 2 when the report was written but a source failed to
// open; 3 when the report could not be written, which wins over 2. A report that cannot be
// written leaves no temporary file behind and an existing report as it was; its error line
// takes the place of the closing line.
TEST(RunSequenceTest, ExitStatusTellsWhatTheRunMissed) {
  const std::string oldReport = "OLD REPORT\r\n";
  const std::string progress = progressLine("AA1.CBL") + progressLine("AA2.CBL");
  const std::string closing = ">>>>> Output File Name :AA.XRF\r\n";
  const std::vector<StatusCase> cases = {
      {"clean", [](FakeSystem&) {}, 0, progress + closing, "AA.XRF,990614,002,002", ""},
      {"a source fails to open", [](FakeSystem& system) { system.failOpen("AA1.CBL", ENOENT); }, 2,
       notOpenLine("AA1.CBL", "35") + progressLine("AA2.CBL") + closing, "AA.XRF,990614,001,001",
       ""},
      {"the report's directory is missing", [](FakeSystem& system) { system.failCreate(ENOENT); },
       3, progress + ">>>>> Output File Error (9/9) :AA.XRF\r\n", "", ""},
      {"the report's name is a directory",
       [](FakeSystem& system) { system.addDirectory("AA.XRF"); }, 3,
       progress + ">>>>> Output File Error (9/21) :AA.XRF\r\n", "", ""},
      {"writing fails over an existing report",
       [&](FakeSystem& system) {
         system.addFile("AA.XRF", oldReport);
         system.failWrites(ENOSPC, 10);
       },
       3, progress + ">>>>> Output File Error (9/7) :AA.XRF\r\n", "", oldReport},
      {"closing fails over an existing report",
       [&](FakeSystem& system) {
         system.addFile("AA.XRF", oldReport);
         system.failClose(EIO);
       },
       3, progress + ">>>>> Output File Error (9/24) :AA.XRF\r\n", "", oldReport},
      {"a source fails to open and the report cannot be written",
       [](FakeSystem& system) {
         system.failOpen("AA2.CBL", ENOENT);
         system.failCreate(ENOENT);
       },
       3,
       progressLine("AA1.CBL") + notOpenLine("AA2.CBL", "35") +
           ">>>>> Output File Error (9/9) :AA.XRF\r\n",
       "", ""},
  };
  for (const StatusCase& row : cases) {
    SCOPED_TRACE(row.title);
    FakeSystem system;
    system.setDate(1999, 6, 14);
    system.addFile("AA1.CBL", sourceCalling("SUBA"));
    system.addFile("AA2.CBL", sourceCalling("SUBB"));
    row.arrange(system);
    std::vector<std::string> expectedPaths = system.paths();
    const RunResult result = runTool(system, {"AA*.CBL"});
    EXPECT_EQ(result.exitStatus, row.exitStatus);
    EXPECT_EQ(result.console, bannerText() + row.afterBanner);
    if (!row.header.empty()) {
      expectedPaths.push_back("AA.XRF");
      EXPECT_EQ(system.contents("AA.XRF").substr(0, row.header.size() + 2), row.header + "\r\n");
    } else {
      EXPECT_EQ(system.contents("AA.XRF"), row.kept);
    }
    EXPECT_EQ(system.paths(), expectedPaths) << "nothing but the report may be added";
    EXPECT_EQ(system.openFiles(), 0);
  }
}

// When the 32 positions cut the ".XRF" of the derived name, that name can be one of the
// group's own sources ("dir/AB" for "dir/AB*"): nothing is created or replaced, and the run
// says why and ends with 3.
TEST(RunSequenceTest, NameThatLostItsExtensionIsNeverWritten) {
  const std::string dir30 = std::string(29, 'd') + "/";
  const std::string dir28 = std::string(27, 'e') + "/";
  struct Case {
    std::string group;
    std::string shownName;
  };
  const std::vector<Case> cases = {
      {dir30 + "AB*", dir30 + "AB"},
      {dir28 + "AB*.*", dir28 + "AB.X"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.group);
    FakeSystem system;
    const std::string dir = row.group.substr(0, row.group.rfind('/') + 1);
    system.addFile(dir + "AB", sourceCalling("SUBA"));
    system.addFile(dir + "ABC.CBL", sourceCalling("SUBB"));
    const std::vector<std::string> before = system.paths();
    const RunResult result = runTool(system, {row.group, "/T"});
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.console, bannerText() + progressLine("AB") + progressLine("ABC.CBL") +
                                  ">>>>> Output File Name too long :" + row.shownName + "\r\n");
    EXPECT_EQ(system.paths(), before);
    EXPECT_EQ(system.contents(dir + "AB"), sourceCalling("SUBA"));
  }
}

// The report goes into the group's directory, whichever separator the user typed: "\\"
// reaches the OS as "/", and a drive prefix "C:" names the directory "C:". The closing line
// shows the name as derived.
TEST(RunSequenceTest, ReportIsWrittenIntoTheGroupsDirectory) {
  struct Case {
    std::string source;
    std::string group;
    std::string reportPath;
    std::string shownName;
  };
  const std::vector<Case> cases = {
      {"C:/AA1.CBL", "C:AA*.*", "C:/AA.XRF", "C:AA.XRF"},
      {"src/x/AA1.CBL", "src\\x/AA*.*", "src/x/AA.XRF", "src\\x/AA.XRF"},
      {"src/pay.cbl", "src/*.cbl", "src/990614.XRF", "src/990614.XRF"},
      {"PAY.CBL", "*.CBL", "990614.XRF", "990614.XRF"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.group);
    FakeSystem system;
    system.setDate(1999, 6, 14);
    system.addFile(row.source, sourceCalling("SUBA"));
    const RunResult result = runTool(system, {row.group});
    EXPECT_EQ(result.exitStatus, 0);
    const std::string closing = ">>>>> Output File Name :" + row.shownName + "\r\n";
    ASSERT_GE(result.console.size(), closing.size());
    EXPECT_EQ(result.console.substr(result.console.size() - closing.size()), closing);
    EXPECT_EQ(system.contents(row.reportPath).substr(0, row.shownName.size() + 1),
              row.shownName + ",");
  }
}

}  // namespace
}  // namespace quorvel::testing
