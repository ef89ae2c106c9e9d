#include "enumeration/source_file_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "expected_output.h"
#include "run_harness.h"

namespace quorvel::testing {
namespace {

// Every path with its contents, so that a run that "touches nothing" is seen to leave the old
// reports as they were, not merely where they were.
std::vector<std::pair<std::string, std::string>> treeOf(const FakeSystem& system) {
  std::vector<std::pair<std::string, std::string>> tree;
  for (const std::string& path : system.paths()) tree.emplace_back(path, system.contents(path));
  return tree;
}

TEST(SourceFileSearchTest, FilesComeInDirectoryOrder) {
  FakeSystem system;
  system.addFile("ZZ.CBL", "");
  system.addFile("AA.CBL", "");
  system.addFile("MM.CBL", "");
  const RunResult result = runTool(system, {"*.CBL"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, bannerText() + progressLine("ZZ.CBL") + progressLine("AA.CBL") +
                                progressLine("MM.CBL") + closingLine("261222.XRF"));
}

// The same files are offered whether the listing tells each entry's kind or every kind is
// asked; told, only the links need asking, for their targets.
TEST(SourceFileSearchTest, OnlyRegularFilesAndLinksToThemAreOffered) {
  for (const bool kindsTold : {false, true}) {
    SCOPED_TRACE(kindsTold ? "kinds in the listing" : "kinds asked");
    FakeSystem system;
    if (kindsTold) system.tellKindsInListings();
    system.addFile("src/A.CBL", "");
    system.addDirectory("src/DIR.CBL");
    system.addOther("src/PIPE.CBL");
    system.addFile("src/.HIDDEN.CBL", sourceCalling("HIDDEN"));
    system.addLink("src/DEAD.CBL", "src/NOWHERE.CBL");
    system.addFile("src/REAL.TXT", sourceCalling("SUBL"));
    system.addLink("src/LINK.CBL", "src/REAL.TXT");
    system.addLink("src/LDIR.CBL", "src/DIR.CBL");
    // "*" also matches "." and "..", which are never offered.
    const RunResult result = runTool(system, {"src/*", "/T"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, bannerText() + progressLine("A.CBL") + progressLine("REAL.TXT") +
                                  progressLine("LINK.CBL") + closingLine("src/261222.XRF"));
    const std::vector<std::string> lines = reportLines(system, "src/261222.XRF");
    ASSERT_EQ(lines.size(), 9u + 3u + 100u + 3u);
    EXPECT_EQ(lines[0], "src/261222.XRF,261222,003,001");
    EXPECT_EQ(lines[10], "LINK    ,1");
    EXPECT_EQ(lines[113], "LINK.CBL       ,00002");
    const std::vector<std::string> links = {"src/DEAD.CBL", "src/LINK.CBL", "src/LDIR.CBL"};
    const std::vector<std::string> all = {"src/A.CBL",    "src/DIR.CBL",  "src/PIPE.CBL",
                                          "src/DEAD.CBL", "src/REAL.TXT", "src/LINK.CBL",
                                          "src/LDIR.CBL"};
    EXPECT_EQ(system.kindQueries(), kindsTold ? links : all);
  }
}

TEST(SourceFileSearchTest, BackslashAndSlashNameTheSameDirectory) {
  struct Case {
    const char* group;
    const char* outputName;
  };
  const std::vector<Case> cases = {{"sub\\*.CBL", "sub\\261222.XRF"},
                                   {"sub/*.CBL", "sub/261222.XRF"},
                                   {".\\sub\\*.CBL", ".\\sub\\261222.XRF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    FakeSystem system;
    // Same names outside the directory: the files must be opened inside it.
    system.addFile("A.CBL", sourceCalling("WRONG"));
    system.addFile("B.CBL", sourceCalling("WRONG"));
    system.addFile("sub/A.CBL", sourceCalling("SUBA"));
    system.addFile("sub/B.CBL", "");
    const RunResult result = runTool(system, {c.group});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, bannerText() + progressLine("A.CBL") + progressLine("B.CBL") +
                                  closingLine(c.outputName));
    EXPECT_EQ(
        reportLines(system, "sub/261222.XRF"),
        (std::vector<std::string>{std::string(c.outputName) + ",261222,002,001", ",S", ",U", ",B",
                                  ",A", ",", ",", ",", ",", "A       ,1", "B       ,"}));
  }
}

// "C:" names a directory of that literal name; a ":" inside a prefix is an ordinary character.
TEST(SourceFileSearchTest, DrivePrefixNamesADirectoryOfThatName) {
  struct Case {
    const char* group;
    const char* directory;
    const char* outputName;
  };
  const std::vector<Case> cases = {{"C:*.CBL", "C:", "C:261222.XRF"},
                                   {"C:SRC\\*.CBL", "C:SRC", "C:SRC\\261222.XRF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    FakeSystem system;
    system.addFile("A.CBL", "");
    system.addFile(std::string(c.directory) + "/B.CBL", "");
    const RunResult result = runTool(system, {c.group});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, bannerText() + progressLine("B.CBL") + closingLine(c.outputName));
  }
}

TEST(SourceFileSearchTest, GroupMatchingNothingEndsTheRunWithoutAReport) {
  const std::vector<std::string> groups = {
      "missing/*.CBL", "missing\\*.CBL", "*.XYZ",   "only/*.CBL",  "NOFILE.CBL",
      "A.CBL/*.CBL",   "C:\\SRC\\AA*.*", "C:*.CBL", "only\\D.CBL", "src*/A.CBL",
      "*.XRF",         "x.Xrf",          "only/*",  "only/*.*",    "OLD.*",
  };
  for (const std::string& group : groups) {
    SCOPED_TRACE(group);
    FakeSystem system;
    system.addFile("A.CBL", "");
    system.addFile("srcX/A.CBL", "");
    // Only names that are never offered.
    system.addDirectory("only/D.CBL");
    system.addOther("only/P.CBL");
    system.addFile("only/.H.CBL", "");
    system.addLink("only/L.CBL", "only/GONE.CBL");
    system.addFile("only/R.xrf", sourceCalling("SUBR"));
    // Reports of earlier runs, in any letter case.
    system.addFile("OLD.XRF", sourceCalling("SUBO"));
    system.addFile("x.Xrf", sourceCalling("SUBX"));
    const auto before = treeOf(system);
    const RunResult result = runTool(system, {group});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.console, bannerText() + ">>>>> Tirget File not Found\r\n");
    EXPECT_EQ(treeOf(system), before);
    EXPECT_EQ(system.openFiles(), 0);
  }
}

// A report of an earlier run stands beside the sources: it is never read as one, so the
// next run of the same group replaces it by a report of the sources alone.
TEST(SourceFileSearchTest, ReportsAreNeverReadAsSources) {
  struct Case {
    const char* group;
    std::vector<std::string> processed;
    const char* outputName;
    const char* header;  // of the new report: only SUBA, the call of A.CBL, is a column
  };
  const std::vector<Case> cases = {
      {"*.*", {"A.CBL", "A.XRF.CBL", "AXRF", "A.XR"}, "261222.XRF", "261222.XRF,261222,004,001"},
      {"A*", {"A.CBL", "A.XRF.CBL", "AXRF", "A.XR"}, "A.XRF", "A.XRF,261222,004,001"},
      {"*XRF*", {"A.XRF.CBL", "AXRF"}, "261222.XRF", "261222.XRF,261222,002,000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    FakeSystem system;
    system.addFile("A.CBL", sourceCalling("SUBA"));
    system.addFile("261222.XRF", sourceCalling("OLD1"));
    system.addFile("A.XRF.CBL", "");
    system.addFile("A.xrf", sourceCalling("OLD2"));
    system.addFile("AXRF", "");
    system.addFile("A.XR", "");
    system.addFile("XRF.Xrf", sourceCalling("OLD3"));
    const RunResult result = runTool(system, {c.group});
    EXPECT_EQ(result.exitStatus, 0);
    std::string expected = bannerText();
    for (const std::string& name : c.processed) expected += progressLine(name);
    EXPECT_EQ(result.console, expected + closingLine(c.outputName));
    EXPECT_EQ(reportLines(system, c.outputName).at(0), c.header);
  }
}

// The pattern is the whole group: cut to 32 characters it would read other files.
TEST(SourceFileSearchTest, GroupLongerThan32CharactersIsSearchedWhole) {
  {
    FakeSystem system;
    const std::string group = "src/AB" + std::string(30, '*') + ".CBL";
    ASSERT_GT(group.size(), 32u);
    system.addFile("src/AB1.TXT", "");
    system.addFile("src/AB2.CBL", "");
    const RunResult result = runTool(system, {group});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, bannerText() + progressLine("AB2.CBL") + closingLine("src/AB.XRF"));
  }
  {
    FakeSystem system;
    const std::string group = "abcdefghijklmnopqrstuvwxyz/A*.CBL";
    ASSERT_EQ(group.size(), 33u);
    system.addFile("abcdefghijklmnopqrstuvwxyz/A1.CB", "");
    system.addFile("abcdefghijklmnopqrstuvwxyz/A2.CBL", "");
    const RunResult result = runTool(system, {group});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, bannerText() + progressLine("A2.CBL") +
                                  closingLine("abcdefghijklmnopqrstuvwxyz/A.XRF"));
  }
}

TEST(SourceFileSearchTest, ListingThatBreaksOffEndsTheRunWithoutAReport) {
  FakeSystem system;
  system.addFile("src/A.CBL", "");
  system.addFile("src/B.CBL", "");
  system.addFile("src/C.CBL", "");
  system.addFile("src/261222.XRF", sourceCalling("OLD"));
  system.failListing("src", EIO, 1);
  const auto before = treeOf(system);
  const RunResult result = runTool(system, {"src/*.CBL"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.console, bannerText() + progressLine("A.CBL") + ">>>>> error at c_getfname\r\n");
  EXPECT_EQ(treeOf(system), before);
  EXPECT_EQ(system.openFiles(), 0);
}

// A name longer than 32 characters or with a space is opened by its full name; the console
// and the tables show the cut forms.
TEST(SourceFileSearchTest, LongAndSpacedNamesAreReadByTheirFullName) {
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.CBL";
  FakeSystem system;
  system.addFile(longName, sourceCalling("SUBL"));
  system.addFile("MY PGM.CBL", sourceCalling("SUBS"));
  // What a cut or space-ended name would open instead.
  system.addFile("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", sourceCalling("WRONG"));
  system.addFile("MY", sourceCalling("WRONG"));
  const RunResult result = runTool(system, {"*.CBL", "/T"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, bannerText() + progressLine("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345") +
                                progressLine("MY PGM.CBL") + closingLine("261222.XRF"));
  std::vector<std::string> expected = {"261222.XRF,261222,002,002",
                                       ",S,S",
                                       ",U,U",
                                       ",B,B",
                                       ",L,S",
                                       ", ,",
                                       ", ,",
                                       ", ,",
                                       ", ,",
                                       "ABCDEFGH,1,",
                                       "MY      , ,1"};
  expected.insert(expected.end(), 100, "");
  expected.push_back("ABCDEFGHIJKLMNO,00002,");
  expected.push_back("MY PGM.CBL     ,     ,00002");
  EXPECT_EQ(reportLines(system, "261222.XRF"), expected);
}

// The search itself, one request at a time.
TEST(SourceFileSearchTest, EachMatchingFileIsOfferedOnceThenTheSearchEnds) {
  FakeSystem system;
  system.addFile("dir/B.CBL", "");
  system.addFile("dir/A.CBL", "");
  system.addFile("dir/A.TXT", "");
  Console console(system, 0, nullptr);
  SourceFileSearch search(system, console);
  const SearchPattern group("dir\\*.cbl");
  ASSERT_EQ(search.nextSourceFile(group), SourceFileSearch::Next::kFile);
  EXPECT_EQ(search.foundName().view(), FoundName("B.CBL").view());
  EXPECT_STREQ(search.sourcePath(), "dir/B.CBL");
  ASSERT_EQ(search.nextSourceFile(group), SourceFileSearch::Next::kFile);
  EXPECT_EQ(search.foundName().view(), FoundName("A.CBL").view());
  EXPECT_STREQ(search.sourcePath(), "dir/A.CBL");
  EXPECT_TRUE(search.moreFiles());
  EXPECT_EQ(search.nextSourceFile(group), SourceFileSearch::Next::kNoMoreFiles);
  EXPECT_FALSE(search.moreFiles());
  EXPECT_EQ(system.console(), "");
}

}  // namespace
}  // namespace quorvel::testing
