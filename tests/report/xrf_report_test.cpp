#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "expected_output.h"
#include "platform/console.h"
#include "report/ordering.h"
#include "report/xrf_writer.h"
#include "run_harness.h"

namespace quorvel::testing {
namespace {

using Calls = std::vector<std::pair<unsigned, std::string>>;

// A source whose PROCEDURE DIVISION header is line 1 and which holds CALL 'name'. on each
// given line (ascending, from 2 on); every other line is blank.
std::string cobolSource(const Calls& calls) {
  std::vector<std::string> lines = {"       PROCEDURE DIVISION."};
  for (const auto& [line, name] : calls) {
    lines.resize(line - 1);
    lines.push_back("           CALL '" + name + "'.");
  }
  return crlfLines(lines);
}

// `count` CALLs of `name` on the lines from `firstLine` on.
Calls repeated(const std::string& name, unsigned firstLine, unsigned count) {
  Calls calls;
  for (unsigned i = 0; i < count; ++i) calls.emplace_back(firstLine + i, name);
  return calls;
}

Calls joined(Calls first, const Calls& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct SourceFile {
  std::string path;
  std::string contents;
  bool failsToOpen = false;
};

struct GoldenCase {
  const char* golden;  // below report/golden/
  std::vector<SourceFile> files;
  std::vector<std::string> arguments;
  std::string reportPath;  // where the OS finds the report
  std::string shownName;   // the name the closing line shows
  int exitStatus;
};

// The report through the whole tool, on 14 June 1999, byte for byte.
TEST(XrfReportTest, MatchesGoldenReports) {
  const SourceFile mainSource{"AAMAIN.CBL",
                              cobolSource({{120, "SUBA"}, {130, "SUBA"}, {200, "DBIO"}})};
  const SourceFile subSource{"AASUB.CBL",
                             cobolSource(joined(repeated("DBIO", 45, 12), {{300, "ZZLOG"}}))};
  const std::vector<GoldenCase> cases = {
      // Listed AASUB first: the report sorts AAMAIN before it.
      {"worked_example.xrf", {subSource, mainSource}, {"AA*.*"}, "AA.XRF", "AA.XRF", 0},
      {"worked_example_tag_jump.xrf",
       {subSource, mainSource},
       {"AA*.*", "/T"},
       "AA.XRF",
       "AA.XRF",
       0},
      {"no_program_opened.xrf",
       {{"AA1.CBL", "", true}, {"AA2.CBL", "", true}},
       {"AA*.*"},
       "AA.XRF",
       "AA.XRF",
       2},
      {"no_program_opened_tag_jump.xrf",
       {{"AA1.CBL", "", true}},
       {"AA*.*", "/t"},
       "AA.XRF",
       "AA.XRF",
       2},
      {"no_call_tag_jump.xrf",
       {{"AA1.CBL", cobolSource({})},
        {"AA2.CBL", crlfLines({"           CALL 'EARLY'.", "       PROCEDURE DIVISION."})}},
       {"AA*.*", "/T"},
       "AA.XRF",
       "AA.XRF",
       0},
      {"calls_nothing_tag_jump.xrf",
       {{"PNONE.CBL", cobolSource({})},
        {"PMAIN.CBL", cobolSource({{10, "SUBA"}, {20, "SUBB"}, {30, "SUBC"}})}},
       {"P*.CBL", "/T"},
       "P.XRF",
       "P.XRF",
       0},
      {"marks_tag_jump.xrf",
       {{"M.CBL", cobolSource(joined(repeated("NINE", 2, 9), repeated("TEN", 11, 10)))}},
       {"M.CBL", "/T"},
       "M.XRF",
       "M.XRF",
       0},
      // Names are counted on their 8-character form: LONGNAME9 three times from line 10,
      // SHORTNAM twice and SHORTNAME once from line 50, on one entry each.
      {"long_name_tag_jump.xrf",
       {{"L.CBL", cobolSource({{10, "LONGNAME9"},
                               {20, "LONGNAME9"},
                               {30, "LONGNAME9"},
                               {40, "AAA"},
                               {50, "SHORTNAM"},
                               {60, "SHORTNAM"},
                               {70, "SHORTNAME"}})}},
       {"L.CBL", "/T"},
       "L.XRF",
       "L.XRF",
       0},
      // Same program name from two files; directory order B.CBL, B.BAK, A.CBL.
      {"equal_names_tag_jump.xrf",
       {{"EQ/B.CBL", cobolSource({{2, "X1"}})},
        {"EQ/B.BAK", cobolSource({{3, "X2"}})},
        {"EQ/A.CBL", cobolSource({{4, "X3"}})}},
       {"EQ\\*.*", "/T"},
       "EQ/990614.XRF",
       "EQ\\990614.XRF",
       0},
  };
  for (const GoldenCase& row : cases) {
    SCOPED_TRACE(row.golden);
    FakeSystem system;
    system.setDate(1999, 6, 14);
    for (const SourceFile& file : row.files) {
      system.addFile(file.path, file.contents);
      if (file.failsToOpen) system.failOpen(file.path, EACCES);
    }
    const RunResult result = runTool(system, row.arguments);
    EXPECT_EQ(result.exitStatus, row.exitStatus);
    const std::string closing = ">>>>> Output File Name :" + row.shownName + "\r\n";
    ASSERT_GE(result.console.size(), closing.size());
    EXPECT_EQ(result.console.substr(result.console.size() - closing.size()), closing);
    EXPECT_EQ(system.contents(row.reportPath),
              readTestFile(std::string("report/golden/") + row.golden));
  }
}

// One program W.CBL calling `columns` names that sort in call order: name c is called on
// line c + 1.
void wideProgram(FakeSystem& system, unsigned columns, const char* format) {
  Calls calls;
  for (unsigned c = 1; c <= columns; ++c) {
    char name[16];
    std::snprintf(name, sizeof name, format, c);
    calls.emplace_back(c + 1, name);
  }
  system.setDate(1999, 6, 14);
  system.addFile("W.CBL", cobolSource(calls));
}

// The tag-jump record is cut at 1600 characters: 264 columns end at position 1599 with the
// last digits, the 265th shows only its "," at position 1600.
TEST(XrfReportTest, TagJumpRecordIsCutAt1600Characters) {
  for (const unsigned columns : {264u, 265u}) {
    SCOPED_TRACE(columns);
    FakeSystem system;
    wideProgram(system, columns, "C%04u");
    const RunResult result = runTool(system, {"W.CBL", "/T"});
    EXPECT_EQ(result.exitStatus, 0);
    const std::vector<std::string> lines = linesOf(system.contents("W.XRF"));
    ASSERT_EQ(lines.size(), 111u);
    EXPECT_EQ(lines[0], "W.XRF,990614,001," + std::to_string(columns));

    std::string expected = "W.CBL" + std::string(10, ' ');
    for (unsigned c = 1; c <= columns; ++c) {
      char cell[8];
      std::snprintf(cell, sizeof cell, ",%05u", c + 1);
      expected += cell;
    }
    expected.resize(1600 < expected.size() ? 1600 : expected.size());
    const std::string& tagJump = lines[110];
    EXPECT_EQ(tagJump, expected);
    EXPECT_EQ(tagJump.size(), columns == 264 ? 1599u : 1600u);
    EXPECT_EQ(tagJump.substr(tagJump.size() - 6), columns == 264 ? ",00265" : "00265,");
    // The matrix record holds every column: 8 + 2 per column.
    EXPECT_EQ(lines[9].size(), 8 + 2u * columns);
  }
}

// The name and matrix records hold at most 500 columns: a 501st is left out of both (they
// come out as with 500), the header still counts it, and the run ends with 2.
TEST(XrfReportTest, ColumnsBeyondTheFiveHundredthAreLeftOut) {
  std::vector<std::string> linesOf500;
  for (const unsigned columns : {500u, 501u}) {
    SCOPED_TRACE(columns);
    FakeSystem system;
    wideProgram(system, columns, "NAME%04u");
    const RunResult result = runTool(system, {"W.CBL"});
    EXPECT_EQ(result.exitStatus, columns == 500 ? 0 : 2);
    EXPECT_EQ(result.console.substr(result.console.size() - 31),
              ">>>>> Output File Name :W.XRF\r\n");
    const std::vector<std::string> lines = linesOf(system.contents("W.XRF"));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "W.XRF,990614,001," + std::to_string(columns));
    for (std::size_t r = 0; r < 8; ++r) {
      std::string expected;
      for (unsigned c = 1; c <= 500; ++c) {
        char name[16];
        std::snprintf(name, sizeof name, "NAME%04u", c);
        expected += ',';
        expected += name[r];
      }
      EXPECT_EQ(lines[1 + r], expected) << "name record " << r + 1;
    }
    std::string matrix = "W       ";
    for (unsigned c = 1; c <= 500; ++c) matrix += ",1";
    EXPECT_EQ(lines[9], matrix);
    EXPECT_EQ(lines[9].size(), 1008u);
    if (columns == 500) {
      linesOf500.assign(lines.begin() + 1, lines.end());
    } else {
      EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), linesOf500);
    }
  }
}

// A name that fills all 32 positions, ".XRF" included, stands whole in the header.
TEST(XrfReportTest, FullLengthNameStandsWholeInHeader) {
  const std::string dir = std::string(25, 'd') + "/";
  const std::string name = dir + "AB.XRF";
  ASSERT_EQ(name.size(), 32u);
  FakeSystem system;
  system.setDate(1999, 6, 14);
  system.addFile(dir + "AB1.CBL", cobolSource({{2, "SUBA"}}));
  const RunResult result = runTool(system, {dir + "AB*.*"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(linesOf(system.contents(name)).at(0), name + ",990614,001,001");
}

// The header's counts keep their last three digits: 1000 columns are shown as 000.
TEST(XrfReportTest, HeaderCountsKeepThreeDigits) {
  FakeSystem system;
  wideProgram(system, 1000, "N%04u");
  const RunResult result = runTool(system, {"W.CBL"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(linesOf(system.contents("W.XRF")).at(0), "W.XRF,990614,001,000");
}

// A program whose calls overflowed the callee table shows no mark and no line number, but
// the columns of its names are still there.
TEST(XrfReportTest, ProgramCutByTableOverflowShowsColumnsWithoutMarks) {
  FakeSystem system;
  wideProgram(system, 4001, "N%04u");
  const RunResult result = runTool(system, {"W.CBL", "/T"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.console.find(">>>>> Internal Table Overflow\r\n"), std::string::npos);
  const std::vector<std::string> lines = linesOf(system.contents("W.XRF"));
  ASSERT_EQ(lines.size(), 111u);
  EXPECT_EQ(lines[0], "W.XRF,990614,001,000");  // 4000 columns
  std::string matrix = "W       ";
  for (int c = 1; c <= 500; ++c) matrix += ", ";
  matrix.pop_back();
  EXPECT_EQ(lines[9], matrix);
  std::string tagJump = "W.CBL" + std::string(10, ' ');
  for (int c = 1; c <= 264; ++c) tagJump += ",     ";
  tagJump += ",";
  EXPECT_EQ(lines[110], tagJump);
}

// The writer shows a block that holds a name twice by the entry that stands last. Counting
// never builds such a block, so it is made by hand here.
TEST(XrfReportTest, BlockHoldingANameTwiceShowsItsLastEntry) {
  FakeSystem system;
  system.setDate(1999, 6, 14);
  Console console(system, 0, nullptr);
  auto tables = std::make_unique<CallTables>();
  tables->resetTables();
  tables->clearCounts();
  ASSERT_TRUE(tables->addProgram(FoundName("D.CBL")));
  ASSERT_EQ(tables->recordCall(CalledName("SUBA"), 10), RecordOutcome::kRecorded);
  CalleeTable& callees = tables->callees();
  callees.calleeCount = 2;
  callees.at(2).calleeName.assign("SUBA");
  callees.at(2).callCount = 4;
  callees.at(2).firstCallLine = 30;
  tables->finishProgram();
  ASSERT_TRUE(numberCalleeColumns(callees, console));

  CrossReferenceWriter writer(system, console, *tables);
  const CrossReferenceWriter::Outcome outcome =
      writer.writeCrossReferenceFile(ReportFileName("D.XRF"), true);
  EXPECT_EQ(outcome.fileStatus, FileStatus::success());
  const std::vector<std::string> lines = linesOf(system.contents("D.XRF"));
  ASSERT_EQ(lines.size(), 111u);
  EXPECT_EQ(lines[0], "D.XRF,990614,001,001");
  EXPECT_EQ(lines[9], "D       ,4");
  EXPECT_EQ(lines[110], "D.CBL          ,00030");
}

// Line numbers of 100000 and more show their last five digits.
TEST(XrfReportTest, LineNumbersKeepFiveDigits) {
  FakeSystem system;
  system.setDate(1999, 6, 14);
  system.addFile("BIG.CBL", cobolSource({{99999, "A"}, {100000, "B"}, {100123, "C"}}));
  const RunResult result = runTool(system, {"BIG.CBL", "/T"});
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> lines = linesOf(system.contents("BIG.XRF"));
  ASSERT_EQ(lines.size(), 111u);
  EXPECT_EQ(lines[110], "BIG.CBL        ,99999,00000,00123");
}

}  // namespace
}  // namespace quorvel::testing
